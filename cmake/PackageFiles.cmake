# What a Debian system expects of an installed program beside it: manual pages made from the
# programs' own --help (help2man, so that the two never disagree), shell completions, and the
# package's changelog and copyright. Included by Packaging.cmake.
set(_quandrel_doc ${CMAKE_INSTALL_DATADIR}/doc/quandrel)

# Manual pages, when help2man is there (scripts/setup.sh installs it; scripts/package.sh needs
# it). gzip -n: no name or time in the archive, so the package builds the same every time.
find_program(QUANDREL_HELP2MAN help2man)
find_program(QUANDREL_GZIP gzip)
set(_quandrel_package_files "")
set(_quandrel_man_names
    quandrel "find, replace and restore text in many files at once"
    quandrel-cli "find, replace and restore text in many files at once, from scripts")
if(QUANDREL_HELP2MAN AND QUANDREL_GZIP)
  while(_quandrel_man_names)
    list(POP_FRONT _quandrel_man_names program description)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${_quandrel_generated}/${program}.1)
    set(include ${_quandrel_packaging}/man/${program}.h2m)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QUANDREL_RELEASE_EPOCH} QT_QPA_PLATFORM=offscreen
              ${QUANDREL_HELP2MAN} --no-info --section=1 --name=${description} --include=${include}
              --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${QUANDREL_GZIP} -9nf ${page}
      DEPENDS ${program} ${include}
      COMMENT "Manual page ${program}(1)" VERBATIM)
    list(APPEND _quandrel_package_files ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endwhile()
else()
  message(STATUS "help2man or gzip not found: no manual pages (Debian: help2man)")
endif()

# The Debian changelog, its trailer naming the package's maintainer.
if(QUANDREL_GZIP)
  set(QUANDREL_CHANGELOG_MAINTAINER "${QUANDREL_MAINTAINER}")
  configure_file(${_quandrel_packaging}/debian/changelog.in ${_quandrel_generated}/changelog @ONLY)
  add_custom_command(OUTPUT ${_quandrel_generated}/changelog.gz
    COMMAND ${QUANDREL_GZIP} -9nkf ${_quandrel_generated}/changelog
    DEPENDS ${_quandrel_generated}/changelog VERBATIM)
  list(APPEND _quandrel_package_files ${_quandrel_generated}/changelog.gz)
  install(FILES ${_quandrel_generated}/changelog.gz DESTINATION ${_quandrel_doc})
endif()
install(FILES ${_quandrel_packaging}/debian/copyright DESTINATION ${_quandrel_doc})
add_custom_target(quandrel_package_files ALL DEPENDS ${_quandrel_package_files})

# Completions, where bash-completion, zsh and fish look for them.
foreach(program quandrel quandrel-cli)
  if(TARGET ${program})
    install(FILES ${_quandrel_packaging}/completions/${program}.bash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
    install(FILES ${_quandrel_packaging}/completions/_${program}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
    install(FILES ${_quandrel_packaging}/completions/${program}.fish
            DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
  endif()
endforeach()
