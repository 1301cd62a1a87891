/*
 * Picks a bundle's views by trying export names in a fixed order of preference, so the order of
 * exportNames has no effect.
 */
#include "features/apps/bundle_views.h"

namespace hv::apps {

BundleViews pickBundleViews(const QStringList &exportNames) {
  auto first = [&](std::initializer_list<const char *> names) {
    for (const char *name : names)
      if (exportNames.contains(QLatin1String(name)))
        return QString::fromLatin1(name);
    // No match gives a null string, which isEmpty() reports as empty.
    return QString();
  };
  BundleViews views;
  views.mainView = first({"default", "Browser", "App"});
  views.fullScreenView = first({"FullScreenContent", "FullChatPanel"});
  views.inlinePanelView = first({"InlinePanelContent"});
  views.fullScreenMakesRailEligible = views.fullScreenView == QLatin1String("FullScreenContent");
  return views;
}

} // namespace hv::apps
