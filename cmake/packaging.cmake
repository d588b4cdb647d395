# Debian package of both programs and their man pages:
#   cmake --workflow --preset deb      (build/deb/duradu_<version>_<arch>.deb)
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

set(DURADU_PACKAGE_MAINTAINER "duradu developers <duradu@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duradu)
set(CPACK_PACKAGE_VENDOR "duradu developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DURADU_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encrypt and decrypt files under a typed password")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "duradu encrypts a file under a password typed on standard input and\n"
       "vazazeva restores it, byte for byte, under the same password. The cipher\n"
       "works on pages of up to 100 x 100 bytes, and both programs show a checksum\n"
       "of the password so that the two entries can be compared.\n"
       "\n"
       "Files encrypted by this build and by the Windows build of the programs\n"
       "move between the two unchanged.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DURADU_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# control.tar's members 0644 whatever the umask; the staged tree's modes are set in stage.cmake.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Stripped as Debian's dh_strip does, in the staged tree.
set(CPACK_DURADU_STRIP "${CMAKE_STRIP}")

# Debian wants a copyright file and a changelog in the package's doc directory, its
# man pages compressed and its programs stripped; that is done to the staged tree
# only, so that a plain `cmake --install` is unchanged.
set(CPACK_DURADU_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME}")
set(CPACK_DURADU_MAN_DIR "${CMAKE_INSTALL_MANDIR}/man1")
# Two builds of one commit give the same bytes: every date in the package (the
# changelog's, the copyright year, the archive members' and files' times) is the
# sources' (cmake/source_date.cmake), which string(TIMESTAMP) reads.
string(TIMESTAMP packaging_year "%Y" UTC)
string(TIMESTAMP packaging_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
# cpack dates the archive members and the files in them by SOURCE_DATE_EPOCH; what is
# set here lasts only as long as this configure run, so cpack's configuration sets it
# again in cpack's process.
set(CPACK_DURADU_SOURCE_DATE_EPOCH "${DURADU_SOURCE_DATE_EPOCH}")
file(WRITE "${PROJECT_BINARY_DIR}/packaging/config.cmake"
     "set(ENV{SOURCE_DATE_EPOCH} \"\${CPACK_DURADU_SOURCE_DATE_EPOCH}\")\n")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/packaging/config.cmake")
if(EXISTS "${PROJECT_SOURCE_DIR}/LICENSE")
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" packaging_license)
  string(REGEX REPLACE "\n\n" "\n.\n" packaging_license "${packaging_license}")
  string(REGEX REPLACE "\n" "\n " packaging_license " ${packaging_license}")
  set(packaging_license "License: custom\n${packaging_license}")
else()
  set(packaging_license
      "License: unpublished\n The copyright holders have not yet published licence terms for this software.")
endif()
string(STRIP "${packaging_license}" packaging_license)
file(WRITE "${PROJECT_BINARY_DIR}/packaging/copyright"
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
     "Upstream-Contact: ${DURADU_PACKAGE_MAINTAINER}\n"
     "\n"
     "Files: *\n"
     "Copyright: ${packaging_year} ${CPACK_PACKAGE_VENDOR}\n"
     "${packaging_license}\n")
file(WRITE "${PROJECT_BINARY_DIR}/packaging/changelog"
     "${CPACK_PACKAGE_NAME} (${PROJECT_VERSION}) unstable; urgency=medium\n"
     "\n"
     "  * Release ${PROJECT_VERSION}.\n"
     "\n"
     " -- ${DURADU_PACKAGE_MAINTAINER}  ${packaging_date}\n")
set(CPACK_DURADU_PACKAGING_DIR "${PROJECT_BINARY_DIR}/packaging")
file(WRITE "${PROJECT_BINARY_DIR}/packaging/stage.cmake" [=[
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}/bin")
  message(FATAL_ERROR "no staged programs under ${root}")
endif()
set(doc "${root}/${CPACK_DURADU_DOC_DIR}")
file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_DURADU_PACKAGING_DIR}/copyright" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY "${CPACK_DURADU_PACKAGING_DIR}/changelog" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB programs "${root}/bin/*")
foreach(file IN LISTS programs)
  execute_process(COMMAND "${CPACK_DURADU_STRIP}" --remove-section=.comment --remove-section=.note
                          --strip-unneeded "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${file} failed")
  endif()
endforeach()
file(GLOB pages "${root}/${CPACK_DURADU_MAN_DIR}/*.1")
foreach(file IN LISTS pages ITEMS "${doc}/changelog")
  # -n: no name or time stamp in the archive, so that the package is reproducible.
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
# Debian's modes whatever the builder's umask: cpack creates the staged directories
# under it, and neither install's permissions nor CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
# or CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS reach them.
file(CHMOD_RECURSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD ${programs}
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
]=])
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_BINARY_DIR}/packaging/stage.cmake")
# cpack writes the .deb's three members to disk under the umask, after the script
# above, and the .deb's ar headers carry their modes: each header's is set to 0644 in
# place, before cpack copies the package out.
file(WRITE "${PROJECT_BINARY_DIR}/packaging/member_mode" "100644")
file(WRITE "${PROJECT_BINARY_DIR}/packaging/members.cmake" [=[
file(READ "${CPACK_DURADU_PACKAGING_DIR}/member_mode" wanted)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${deb}" size)
  set(at 8)  # after "!<arch>\n"; a header: name 16, time 12, uid 6, gid 6, mode 8, size 10, "`\n"
  while(at LESS size)
    file(READ "${deb}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 40 6 mode)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    if(NOT length MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at ${at}")
    endif()
    if(NOT mode STREQUAL wanted)
      math(EXPR field "${at} + 40")
      execute_process(COMMAND dd "of=${deb}" bs=1 seek=${field} conv=notrunc status=none
                      INPUT_FILE "${CPACK_DURADU_PACKAGING_DIR}/member_mode" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "dd on ${deb} failed")
      endif()
    endif()
    math(EXPR at "${at} + 60 + ${length} + ${length} % 2")
  endwhile()
endforeach()
]=])
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_BINARY_DIR}/packaging/members.cmake")

include(CPack)
