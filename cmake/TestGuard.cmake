# The environment every test runs in. A test that forgets to set up its own private bus or state
# folders must not reach this machine's: the system and session buses (and through them the
# service manager, the login manager and the desktop), the state, runtime, settings and
# configuration folders, the unit and autostart folders, the log socket, the removable drives,
# the display, and other machines through ssh. Each is replaced by a place under
# <build>/test-guard that is dead (a socket or program that does not exist) or private to the
# build tree. A test that sets a variable itself (a private bus, isolated state) still wins.
set(HOSTKIT_TEST_GUARD_DIR ${PROJECT_BINARY_DIR}/test-guard)
set(_guard ${HOSTKIT_TEST_GUARD_DIR})

# Every drive letter from D: on taken away: no removable volume of this machine gets one.
set(_no_drives "")
foreach(letter D E F G H I J K L M N O P Q R S T U V W X Y Z)
  string(APPEND _no_drives "${letter}:=\\;")
endforeach()

set(HOSTKIT_TEST_ENVIRONMENT
  "DBUS_SYSTEM_BUS_ADDRESS=unix:path=${_guard}/no-bus/system_bus_socket"
  "DBUS_SESSION_BUS_ADDRESS=unix:path=${_guard}/no-bus/session_bus_socket"
  "HOME=${_guard}/home"
  "XDG_CONFIG_HOME=${_guard}/home/.config"
  "XDG_STATE_HOME=${_guard}/home/.local/state"
  "XDG_CACHE_HOME=${_guard}/home/.cache"
  "XDG_DATA_HOME=${_guard}/home/.local/share"
  "XDG_RUNTIME_DIR=${_guard}/xdg-runtime"
  "DISPLAY="
  "WAYLAND_DISPLAY="
  "HOSTKIT_CONF=${_guard}/hostkit.conf"
  "HOSTKIT_STATE_DIR=${_guard}/state"
  "HOSTKIT_RUNTIME_DIR=${_guard}/run"
  "HOSTKIT_SHM_DIR=${_guard}/shm"
  "HOSTKIT_UNIT_DIR=${_guard}/units"
  "HOSTKIT_AUTOSTART_DIR=${_guard}/autostart"
  "HOSTKIT_SYSLOG_SOCKET=${_guard}/no-log/log"
  "HOSTKIT_DRIVE_MAP=${_no_drives}"
  "HOSTKIT_OPEN_PROGRAM=${_guard}/no-program/open"
  "HOSTKIT_DISK_UTILITY_PROGRAM=${_guard}/no-program/disks")
# The entries tests/every_test_guarded.py looks for on every test.
set(HOSTKIT_TEST_GUARD_CHECKED
  "DBUS_SYSTEM_BUS_ADDRESS=unix:path=${_guard}/no-bus/system_bus_socket"
  "HOSTKIT_STATE_DIR=${_guard}/state")
# An `ssh` that refuses, first on PATH: no test reaches another machine.
set(HOSTKIT_TEST_ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${_guard}/bin")

# The folders the environment names that must exist before a test starts, and the refusing ssh.
file(MAKE_DIRECTORY ${_guard}/home ${_guard}/xdg-runtime ${_guard}/bin)
file(CHMOD ${_guard}/xdg-runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE ${_guard}/bin/ssh "#!/bin/sh\necho \"ssh: no other machine is reached from a test\" >&2\nexit 255\n")
file(CHMOD ${_guard}/bin/ssh PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Gives the tests `names` the guarded environment.
function(hostkit_guard_tests)
  set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT "${HOSTKIT_TEST_ENVIRONMENT}"
                                          ENVIRONMENT_MODIFICATION "${HOSTKIT_TEST_ENVIRONMENT_MODIFICATION}")
endfunction()

# Gives every test that gtest_discover_tests finds for the programs `targets` the guarded
# environment, when ctest loads them. (Passed through gtest_discover_tests PROPERTIES, the list
# would lose all but its first entry.) Call after the programs' gtest_discover_tests.
function(hostkit_guard_discovered_tests)
  set(script "# Written by cmake/TestGuard.cmake: the guarded environment for discovered tests.\n")
  foreach(target IN LISTS ARGN)
    string(APPEND script "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES\n"
                         "    ENVIRONMENT [==[${HOSTKIT_TEST_ENVIRONMENT}]==]\n"
                         "    ENVIRONMENT_MODIFICATION [==[${HOSTKIT_TEST_ENVIRONMENT_MODIFICATION}]==])\nendif()\n")
  endforeach()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/guard_discovered_tests.cmake "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/guard_discovered_tests.cmake)
endfunction()
