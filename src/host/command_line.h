// Options of the executable.
#pragma once

#include <QString>
#include <QStringList>

namespace hv::host {

struct CommandLine {
  QString profile;          // --profile NAME
  QString configPath;       // --config FILE
  QString screenshotPath;   // --screenshot FILE: save the window as PNG (checks under Xvfb)
  int screenshotAfterMs = 1500;
  int quitAfterMs = -1;     // --quit-after MS
  QString error;            // set when the arguments are unusable
};

CommandLine parseCommandLine(const QStringList &arguments);

} // namespace hv::host
