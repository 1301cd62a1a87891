// Files of a profile are readable by their user only. SQLite gives its -wal, -shm and
// -journal files the mode of the database file, so a database created 0600 before SQLite
// opens it keeps every companion private too.
#pragma once

#include <QString>

namespace hv::files {

// Creates `path` with mode 0600 when it does not exist, and brings it and any existing
// companion files (-wal, -shm, -journal) down to 0600. False when the file cannot be created.
bool preparePrivateDatabase(const QString &path);
// Creates `dir` (and missing parents) with the last folder 0700 from its creation, and brings an
// existing `dir` down to 0700. False when it cannot be created.
bool makePrivateDirectory(const QString &dir);
// Removes group and other permissions from every file and folder under `dir` (and `dir`).
void restrictTree(const QString &dir);

} // namespace hv::files
