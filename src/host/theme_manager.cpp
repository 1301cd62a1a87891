/*
 * Chooses the theme and the grayscale flag from the route, the user's settings, the system's
 * colour scheme and an optional override. Each input has its own entry point, which stores the new
 * value where needed and calls recompute(); that is where the result is decided and changed() is
 * emitted. The system preference is cached in m_systemDark, so it has to be refreshed before
 * recompute() runs.
 */
#include "host/theme_manager.h"

#include "core/settings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QStyleHints>

namespace hv::host {

const ThemeInfo HvThemeDark{QStringLiteral("hv-theme-dark"), QStringLiteral("dark"),
                            {QStringLiteral("hv-theme-dark"), QStringLiteral("dark"), QStringLiteral("code-theme-dark")}};
const ThemeInfo HvThemeLight{
    QStringLiteral("hv-theme-light"), QStringLiteral("light"),
    {QStringLiteral("hv-theme-light"), QStringLiteral("light"), QStringLiteral("code-theme-light")}};

// Outside the messenger the theme is dark whatever the setting says. Within it, only "system"
// looks at the system preference, and an unknown or empty mode falls through to dark.
const ThemeInfo &themeFor(bool authenticatedRoute, const QString &themeMode, bool systemPrefersDark) {
  if (!authenticatedRoute)
    return HvThemeDark;
  if (themeMode == QLatin1String("system"))
    return systemPrefersDark ? HvThemeDark : HvThemeLight;
  if (themeMode == QLatin1String("light"))
    return HvThemeLight;
  return HvThemeDark;
}

// Sources are tried in order: the environment variable, the platform's colour scheme where Qt
// offers it, then the palette. Other values of the variable are ignored, and an unknown scheme
// falls through to the palette.
bool ThemeManager::readSystemPrefersDark() {
  const QByteArray forced = qgetenv("HALVION_COLOR_SCHEME");
  if (forced == "dark" || forced == "light")
    return forced == "dark";
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  switch (QGuiApplication::styleHints()->colorScheme()) {
  case Qt::ColorScheme::Dark: return true;
  case Qt::ColorScheme::Light: return false;
  default: break;
  }
#endif
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return true;
  const QPalette p = QGuiApplication::palette();
  // A window darker than its text means a dark desktop: lightness 40 against 220 gives true, while
  // equal values give false.
  return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
}

ThemeManager::ThemeManager(SettingsStore &settings, QObject *parent) : QObject(parent), m_settings(settings) {
  m_systemDark = readSystemPrefersDark();
  connect(&m_settings, &SettingsStore::themeModeChanged, this, &ThemeManager::recompute);
  connect(&m_settings, &SettingsStore::monochromeModeChanged, this, &ThemeManager::recompute);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this, [this]() {
    m_systemDark = readSystemPrefersDark();
    recompute();
  });
#endif
  // Qt 6.4 has no colour-scheme signal; a desktop theme switch arrives as a palette change.
  if (QCoreApplication::instance())
    QCoreApplication::instance()->installEventFilter(this);
  recompute();
}

bool ThemeManager::eventFilter(QObject *watched, QEvent *event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
    const bool dark = readSystemPrefersDark();
    // Palette changes that leave the preference as it was stop here. The event is passed on in
    // either case, so other receivers still get it.
    if (dark != m_systemDark) {
      m_systemDark = dark;
      recompute();
    }
  }
  return QObject::eventFilter(watched, event);
}

void ThemeManager::setAuthenticatedRoute(bool on) {
  if (on == m_authenticated)
    return;
  m_authenticated = on;
  recompute();
}

void ThemeManager::setOverride(const QString &themeId) {
  // An empty id returns control to the settings. An id other than the light theme's, even an
  // unknown one, selects dark.
  m_override = themeId;
  recompute();
}

void ThemeManager::recompute() {
  const ThemeInfo &next = m_override.isEmpty()        ? themeFor(m_authenticated, m_settings.themeMode(), m_systemDark)
                          : m_override == HvThemeLight.id ? HvThemeLight
                                                          : HvThemeDark;
  // Grayscale follows the setting on the messenger only; the sign-in screens keep one look.
  const bool mono = m_authenticated && m_settings.monochromeMode();
  // Inputs can change without changing the result: in "light" mode a system switch to dark gives
  // the same id and flag, so no signal is sent.
  if (next.id == m_theme.id && mono == m_monochrome && !m_theme.id.isEmpty())
    return;
  m_theme = next;
  m_monochrome = mono;
  emit changed();
}

} // namespace hv::host
