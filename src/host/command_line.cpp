/*
 * Turns an argument list into a CommandLine value: options are declared, registered, parsed and
 * then copied out field by field. Widths out of range are clamped, while a bad profile name, theme
 * or test source puts a message in cl.error for the caller to act on. Copying goes on after such
 * an error, so when several values are bad the last message is the one that remains.
 */
#include "host/command_line.h"

#include "core/profile.h"

#include <QCommandLineParser>
#include <algorithm>

namespace hv::host {

// The list must begin with the program's name, as the parser skips the first element.
CommandLine parseCommandLine(const QStringList &arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(HALVION_APP_DESCRIPTION));
  parser.addHelpOption();
  parser.addVersionOption();
  // The default makes value() return a name when the option is absent, so the validity test below
  // covers both cases.
  QCommandLineOption profile(QStringLiteral("profile"), QStringLiteral("Profile to use."), QStringLiteral("name"),
                             QString::fromLatin1(Profile::DEFAULT_NAME));
  QCommandLineOption config(QStringLiteral("config"), QStringLiteral("Client configuration file (config.json)."),
                            QStringLiteral("file"));
  QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Save the window as PNG and quit."),
                                QStringLiteral("file"));
  // Defaults are given as text, the way the parser keeps values; the conversion to a number
  // happens when the field is filled.
  QCommandLineOption screenshotAfter(QStringLiteral("screenshot-after"),
                                     QStringLiteral("Delay before the screenshot."), QStringLiteral("ms"),
                                     QStringLiteral("1500"));
  // Has no default, so its absence has to be asked for with isSet() rather than read from the
  // value.
  QCommandLineOption quitAfter(QStringLiteral("quit-after"), QStringLiteral("Quit after a delay."),
                               QStringLiteral("ms"));
  // An option declared without a value name is a plain switch: only its presence counts.
  QCommandLineOption kitGallery(QStringLiteral("kit-gallery"), QStringLiteral("Show the UI kit gallery (development)."));
  QCommandLineOption theme(QStringLiteral("theme"), QStringLiteral("Theme of the kit gallery: dark or light."),
                           QStringLiteral("theme"));
  QCommandLineOption pageImPreview(QStringLiteral("page-im-preview"),
                                   QStringLiteral("Show the main screen with sample rows (development)."));
  QCommandLineOption previewWidth(QStringLiteral("preview-width"), QStringLiteral("Window width of the preview."),
                                  QStringLiteral("px"), QStringLiteral("1280"));
  QCommandLineOption previewPanel(QStringLiteral("preview-panel"), QStringLiteral("Inline panel the preview opens."),
                                  QStringLiteral("type"));
  QCommandLineOption mediaPreview(QStringLiteral("media-preview"), QStringLiteral("Developers: the composer or the media viewer with sample content."), QStringLiteral("MODE"));
  QCommandLineOption previewImage(QStringLiteral("preview-image"), QStringLiteral("Developers: the picture the media viewer preview shows."), QStringLiteral("FILE"));
  QCommandLineOption timelinePreview(QStringLiteral("timeline-preview"),
                                     QStringLiteral("Show a conversation from a saved sync answer (development)."),
                                     QStringLiteral("file"));
  QCommandLineOption windowWidth(QStringLiteral("window-width"),
                                 QStringLiteral("Start width of the window, also below its minimum (visual checks)."),
                                 QStringLiteral("px"));
  // Read by the groups list itself (Qt.application.arguments); accepted here so parsing passes.
  QCommandLineOption groupsTab(QStringLiteral("groups-tab"),
                               QStringLiteral("Tab the groups list opens on: my or public (visual checks)."),
                               QStringLiteral("tab"));
  // Machines without a microphone (tests, screenshots) record a tone, or meet a device that is
  // not there; a user never gets either without asking for it here.
  QCommandLineOption voiceTestSource(QStringLiteral("voice-test-source"),
                                     QStringLiteral("Developers: record voice messages from a test tone (tone) or a "
                                                    "missing device (missing) instead of the microphone."),
                                     QStringLiteral("source"));
  // The same for calls: a tone and a moving test picture, or a camera that is not there.
  QCommandLineOption callTestSource(QStringLiteral("call-test-source"),
                                    QStringLiteral("Developers: send a test tone and picture (pattern) or meet a "
                                                   "missing device (missing) in calls instead of the microphone and camera."),
                                    QStringLiteral("source"));
  // Declaring an option is not enough. One missing from this list would be unknown to the parser,
  // and passing it would end the program with an error.
  parser.addOptions({profile, config, screenshot, screenshotAfter, quitAfter, kitGallery, theme, pageImPreview,
                     previewWidth, previewPanel, timelinePreview, mediaPreview, previewImage, windowWidth, groupsTab,
                     voiceTestSource, callTestSource});
  // This only feeds the help text; positional arguments are collected with or without it.
  parser.addPositionalArgument(QStringLiteral("link"), QStringLiteral("A matrix: link or permalink to open."),
                               QStringLiteral("[link...]"));
  // Does not return for --help, --version, an unknown option or a missing value: the parser prints
  // its text and exits the process. The code below therefore sees only arguments that parsed.
  parser.process(arguments);

  CommandLine cl;
  cl.profile = parser.value(profile);
  if (!Profile::isValidName(cl.profile))
    cl.error = QStringLiteral("invalid profile name: %1").arg(cl.profile);
  // Options without a default read as an empty string when absent, which is how this field and the
  // other plain text fields show that nothing was asked for.
  cl.configPath = parser.value(config);
  cl.screenshotPath = parser.value(screenshot);
  // Text that is not a number converts to 0, so "--screenshot-after soon" means no delay, not the
  // default 1500.
  cl.screenshotAfterMs = parser.value(screenshotAfter).toInt();
  // Without the option the field keeps the value it was created with, so an explicit 0 is stored
  // like any other delay.
  if (parser.isSet(quitAfter))
    cl.quitAfterMs = parser.value(quitAfter).toInt();
  cl.kitGallery = parser.isSet(kitGallery);
  cl.pageImPreview = parser.isSet(pageImPreview);
  // 100 becomes 320 and 9000 becomes 4000. Text that is not a number reads as 0 and so also ends
  // at 320; without the option the default 1280 passes through.
  cl.previewWidth = std::clamp(parser.value(previewWidth).toInt(), 320, 4000);
  cl.previewPanel = parser.value(previewPanel);
  // The same range as the preview, but set only on request: clamping an absent value would read it
  // as 0 and force the window to 320.
  if (parser.isSet(windowWidth))
    cl.windowWidth = std::clamp(parser.value(windowWidth).toInt(), 320, 4000);
  cl.timelinePreview = parser.value(timelinePreview);
  cl.mediaPreview = parser.value(mediaPreview);
  cl.previewImage = parser.value(previewImage);
  // Taken in the order given and not checked here, so whoever opens them has to cope with text
  // that is not a link.
  cl.links = parser.positionalArguments();
  // Checked only when given, so leaving the option out is no error, while an empty value
  // ("--voice-test-source=") is one. The refused value stays in the field, so cl.error has to be
  // looked at before it is used.
  if (parser.isSet(voiceTestSource)) {
    cl.voiceTestSource = parser.value(voiceTestSource);
    if (cl.voiceTestSource != QLatin1String("tone") && cl.voiceTestSource != QLatin1String("missing"))
      cl.error = QStringLiteral("invalid voice test source: %1 (tone or missing)").arg(cl.voiceTestSource);
  }
  // The same rule with its own word: "pattern" here, where voice takes "tone".
  if (parser.isSet(callTestSource)) {
    cl.callTestSource = parser.value(callTestSource);
    if (cl.callTestSource != QLatin1String("pattern") && cl.callTestSource != QLatin1String("missing"))
      cl.error = QStringLiteral("invalid call test source: %1 (pattern or missing)").arg(cl.callTestSource);
  }
  if (parser.isSet(theme)) {
    const QString t = parser.value(theme);
    // The match is exact, so "Dark" is refused. "dark" becomes the ID "hv-theme-dark"; a refused
    // name leaves themeId as it was.
    if (t == QLatin1String("dark") || t == QLatin1String("light"))
      cl.themeId = QStringLiteral("hv-theme-") + t;
    else
      cl.error = QStringLiteral("invalid theme: %1 (dark or light)").arg(t);
  }
  return cl;
}

} // namespace hv::host
