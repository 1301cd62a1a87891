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
  bool pageImPreview = false; // --page-im-preview: the main screen with sample rows (developers)
  int previewWidth = 1280;    // --preview-width PX: window width of the preview
  QString previewPanel;       // --preview-panel TYPE: inline panel the preview opens
  int windowWidth = 0;        // --window-width PX: start width of the window, below its minimum too (visual checks)
  QString mediaPreview;       // --media-preview composer|viewer [--preview-image FILE] (developers)
  QString previewImage;
  QString timelinePreview;    // --timeline-preview FILE: a conversation from a saved sync answer (developers)
  QString callTestSource;   // --call-test-source pattern|missing: calls without microphone and camera (developers)
  QString voiceTestSource;  // --voice-test-source tone|missing: voice messages without a microphone (developers)
  QStringList links;        // links to open (matrix: URIs, permalinks), as the desktop passes them
  QString error;            // set when the arguments are unusable
};

CommandLine parseCommandLine(const QStringList &arguments);

} // namespace hv::host
