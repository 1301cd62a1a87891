// Applies the colour theme to the whole window: always dark on the sign-in screens; on the
// messenger the `themeMode` setting ("system" follows the desktop's colour scheme live), plus
// the monochrome (grayscale) switch.
#pragma once

#include <QObject>
#include <QStringList>

namespace hv {
class SettingsStore;
}

namespace hv::host {

struct ThemeInfo {
  QString id;
  QString kind;
  QStringList classes;
};
extern const ThemeInfo HvThemeDark;
extern const ThemeInfo HvThemeLight;

// The rule, apart from where its inputs come from.
const ThemeInfo &themeFor(bool authenticatedRoute, const QString &themeMode, bool systemPrefersDark);

class ThemeManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool authenticatedRoute READ authenticatedRoute WRITE setAuthenticatedRoute NOTIFY changed)
  Q_PROPERTY(QString themeId READ themeId NOTIFY changed)
  Q_PROPERTY(QString kind READ kind NOTIFY changed)
  Q_PROPERTY(QStringList classes READ classes NOTIFY changed)
  Q_PROPERTY(bool monochrome READ monochrome NOTIFY changed)
  Q_PROPERTY(bool systemPrefersDark READ systemPrefersDark NOTIFY changed)

public:
  explicit ThemeManager(SettingsStore &settings, QObject *parent = nullptr);

  bool authenticatedRoute() const { return m_authenticated; }
  void setAuthenticatedRoute(bool on);
  QString themeId() const { return m_theme.id; }
  QString kind() const { return m_theme.kind; }
  QStringList classes() const { return m_theme.classes; }
  bool monochrome() const { return m_monochrome; }
  bool systemPrefersDark() const { return m_systemDark; }

  // The desktop's preference: the platform's colour scheme where Qt reports one, else a
  // palette whose window is darker than its text; dark when nothing can be told.
  static bool readSystemPrefersDark();
  // Developer option (--theme): one fixed theme for every route, for visual checks.
  void setOverride(const QString &themeId);

signals:
  void changed();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void recompute();
  SettingsStore &m_settings;
  bool m_authenticated = false;
  bool m_systemDark = true;
  bool m_monochrome = false;
  QString m_override;
  ThemeInfo m_theme;
};

} // namespace hv::host
