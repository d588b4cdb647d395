# The date of the sources, which every date the build writes (the man pages', the Debian
# package's) is: the last commit's, SOURCE_DATE_EPOCH as reproducible builds define it,
# never the clock's, so that two builds of a commit give the same bytes. A caller's
# SOURCE_DATE_EPOCH wins; a tree without git history falls back to the clock.
# Sets DURADU_SOURCE_DATE_EPOCH, and SOURCE_DATE_EPOCH in this configure run's
# environment, from which string(TIMESTAMP) reads the time.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(DURADU_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  set(DURADU_SOURCE_DATE_EPOCH "")
  if(GIT_EXECUTABLE)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                    OUTPUT_VARIABLE DURADU_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT DURADU_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    string(TIMESTAMP DURADU_SOURCE_DATE_EPOCH "%s" UTC)
    message(STATUS "No git commit: the man pages and the Debian package are dated now; "
                   "set SOURCE_DATE_EPOCH to make them reproducible")
  endif()
endif()
if(NOT DURADU_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: ${DURADU_SOURCE_DATE_EPOCH}")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${DURADU_SOURCE_DATE_EPOCH}")
