# Finds the system's GNU tar: the bundle links to it as Contents/MacOS/gnutar.
find_program(VK_GNU_TAR NAMES gnutar gtar tar
             PATHS /usr/bin /bin /usr/local/bin NO_DEFAULT_PATH)
if(NOT VK_GNU_TAR)
  message(FATAL_ERROR "GNU tar was not found. Install it (Debian: apt-get install tar) and configure again.")
endif()
execute_process(COMMAND "${VK_GNU_TAR}" --version
                OUTPUT_VARIABLE _vk_tar_version RESULT_VARIABLE _vk_tar_rc
                ERROR_QUIET)
if(NOT _vk_tar_rc EQUAL 0 OR NOT _vk_tar_version MATCHES "GNU tar")
  message(FATAL_ERROR "${VK_GNU_TAR} is not GNU tar ('--version' does not say 'GNU tar'). Install GNU tar and configure again.")
endif()
string(REGEX MATCH "[0-9]+\\.[0-9]+(\\.[0-9]+)?" VK_GNU_TAR_VERSION "${_vk_tar_version}")
message(STATUS "GNU tar: ${VK_GNU_TAR} (${VK_GNU_TAR_VERSION})")
