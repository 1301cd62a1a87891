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
  bool kitGallery = false;  // --kit-gallery: show the UI kit's gallery instead of the product (developers)
  QString themeId;          // --theme dark|light: start theme of the gallery
  QString error;            // set when the arguments are unusable
};

CommandLine parseCommandLine(const QStringList &arguments);

} // namespace hv::host
