// Start-up check that the profile can hold local databases: a test database is created and
// opened in the profile directory, then deleted. Without it the program cannot keep sessions.
#pragma once

#include <QString>

namespace hv {

// `directory` defaults to the profile directory.
bool checkIndexedDBSupport(const QString &directory = {});

} // namespace hv
