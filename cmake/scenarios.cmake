# veltor_add_scenarios(DIR [IMAGE]): every DIR/*.json scenario becomes ctest
# tests, so that `ctest -j`, `ctest -R`, CTest dashboards and any CI running
# ctest take them with the rest of the suite:
#   <folder>.<scenario>.host    veltor-sim --quiet --scenario FILE
#   <folder>.<scenario>.image   the same with --image IMAGE (when IMAGE is
#                               given; skipped while it is not built)
# <folder> is DIR's last name. Each test carries the labels `scenario` and
# its back-end (`ctest -L scenario`). A scenario of the focus program runs
# VELTOR-focus.elf beside IMAGE, as veltor-sim does. Scenarios added to DIR
# join at the next build (the folder is globbed with CONFIGURE_DEPENDS).
function(veltor_add_scenarios dir)
  if(NOT TARGET veltor-sim)
    message(FATAL_ERROR "veltor_add_scenarios: needs the veltor-sim target")
  endif()
  set(image "${ARGV1}")
  get_filename_component(dir "${dir}" ABSOLUTE)
  get_filename_component(folder "${dir}" NAME)
  file(GLOB scenarios CONFIGURE_DEPENDS "${dir}/*.json")
  list(SORT scenarios)
  foreach(file IN LISTS scenarios)
    get_filename_component(name "${file}" NAME_WE)
    add_test(NAME ${folder}.${name}.host
             COMMAND veltor-sim --quiet --scenario ${file})
    set_tests_properties(${folder}.${name}.host PROPERTIES LABELS "scenario;host" TIMEOUT 300)
    if(image)
      add_test(NAME ${folder}.${name}.image
               COMMAND veltor-sim --quiet --image ${image} --scenario ${file})
      # An image not built yet: veltor-sim says that the file is not there.
      set_tests_properties(${folder}.${name}.image PROPERTIES LABELS "scenario;image" TIMEOUT 300
        SKIP_REGULAR_EXPRESSION "--image [^\n]*: No such file or directory")
    endif()
  endforeach()
endfunction()
