#include "pc/dos.h"

namespace pc {

Dos::Dos(Machine& machine, const DosConfig&) : machine_(machine) { (void)machine_; }

}  // namespace pc
