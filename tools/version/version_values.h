// Declared here, defined in the file written at build time
// (write_version.cmake), which is the only one rebuilt when the commit
// changes.
#pragma once

namespace veltor {

const char* version_number();
const char* version_commit();

}  // namespace veltor
