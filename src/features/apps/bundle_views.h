// Which of a bundle module's exports the host shows where, by export name. Any other export
// is ignored.
#pragma once

#include <QString>
#include <QStringList>

namespace hv::apps {

struct BundleViews {
  QString mainView;         // "default", else "Browser", else "App"; empty when none
  QString fullScreenView;   // "FullScreenContent", else the older "FullChatPanel"; may be empty
  QString inlinePanelView;  // "InlinePanelContent" or empty
  // Only the current full-screen export makes a provider app eligible for the navigation rail.
  bool fullScreenMakesRailEligible = false;
};

BundleViews pickBundleViews(const QStringList &exportNames);

} // namespace hv::apps
