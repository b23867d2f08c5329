# Install rules: the three programs, their lower-case command names, the command halvatree
# that drives them, the man pages and the example texmf.cnf, laid out as TeX's
# command-line tools are:
#   bin/Halvaret, bin/Halvora, bin/Halvine, and bin/halvaret -> Halvaret (and so on)
#   bin/halvatree (it finds the three programs beside itself)
#   share/man/man1/halvaret.1, halvora.1, halvine.1, halvatree.1
#   share/doc/halva/texmf.cnf
include(GNUInstallDirs)

install(TARGETS Halvaret Halvora Halvine halvatree RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/docs/man/halvaret.1
  ${PROJECT_SOURCE_DIR}/docs/man/halvora.1
  ${PROJECT_SOURCE_DIR}/docs/man/halvine.1
  ${PROJECT_SOURCE_DIR}/docs/man/halvatree.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/texmf.cnf DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The links are made at install time, so that they follow the prefix given to
# `cmake --install --prefix` and DESTDIR, and point to their program by a relative name
# that stays right when the installed tree is moved.
foreach(program Halvaret Halvora Halvine)
  string(TOLOWER ${program} command)
  install(CODE "
    set(bin_dir \"${CMAKE_INSTALL_BINDIR}\")
    if(NOT IS_ABSOLUTE \"\${bin_dir}\")
      set(bin_dir \"\${CMAKE_INSTALL_PREFIX}/\${bin_dir}\")
    endif()
    set(link \"\$ENV{DESTDIR}\${bin_dir}/${command}\")
    message(STATUS \"Installing: \${link} -> ${program}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK ${program} \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${bin_dir}/${command}\")
  ")
endforeach()
