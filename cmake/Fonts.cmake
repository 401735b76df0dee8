# The character generator's fonts (pc/font.h), made at build time by pc/make_fonts.py from the
# Debian console fonts that make deps installs, compiled into the given target.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(CONSOLE_FONTS_DIR /usr/share/consolefonts CACHE PATH "Debian's console fonts")

function(kit_fonts target source_dir)
  set(fonts ${CONSOLE_FONTS_DIR}/Uni2-VGA8.psf.gz ${CONSOLE_FONTS_DIR}/Uni2-VGA14.psf.gz
            ${CONSOLE_FONTS_DIR}/default8x16.psf.gz)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/fonts.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND Python3::Interpreter ${source_dir}/pc/make_fonts.py ${out} ${fonts}
    DEPENDS ${source_dir}/pc/make_fonts.py ${fonts}
    COMMENT "Making the character generator's fonts")
  target_sources(${target} PRIVATE ${out})
endfunction()
