// Window-width classes shared by all views: Desktop above 1124 px, Tablet above 750 px,
// otherwise Mobile; recomputed on every resize.
#pragma once

#include <QObject>
#include <QString>

namespace hv {

// Each breakpoint is the largest width that still belongs to the smaller class: 1124 is Tablet and
// 750 is Mobile, while 1124.5 is already Desktop.
inline constexpr int TABLET_BREAKPOINT = 1124;
inline constexpr int MOBILE_BREAKPOINT = 750;

enum class ScreenSize { Desktop, Tablet, Mobile };

inline ScreenSize screenSizeForWidth(double width) {
  if (width > TABLET_BREAKPOINT)
    return ScreenSize::Desktop;
  if (width > MOBILE_BREAKPOINT)
    return ScreenSize::Tablet;
  return ScreenSize::Mobile;
}

inline QString screenSizeName(ScreenSize s) {
  switch (s) {
  case ScreenSize::Desktop: return QStringLiteral("Desktop");
  case ScreenSize::Tablet: return QStringLiteral("Tablet");
  case ScreenSize::Mobile: return QStringLiteral("Mobile");
  }
  // Reached only by a value outside the enumerators; the switch has no default case, so compilers
  // can warn when a new class is not handled.
  return {};
}

// The QML-facing value: the window sets `width` on every resize; views read `screenSize`
// ("Desktop", "Tablet", "Mobile") or the booleans.
class ScreenSizeModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(double width READ width WRITE setWidth NOTIFY widthChanged)
  Q_PROPERTY(QString screenSize READ screenSizeText NOTIFY screenSizeChanged)
  Q_PROPERTY(bool isDesktop READ isDesktop NOTIFY screenSizeChanged)
  Q_PROPERTY(bool isTablet READ isTablet NOTIFY screenSizeChanged)
  Q_PROPERTY(bool isMobile READ isMobile NOTIFY screenSizeChanged)
  Q_PROPERTY(int tabletBreakpoint READ tabletBreakpoint CONSTANT)
  Q_PROPERTY(int mobileBreakpoint READ mobileBreakpoint CONSTANT)
public:
  using QObject::QObject;
  double width() const { return m_width; }
  // The width is stored and announced before the class is updated, so a slot on widthChanged still
  // reads the previous screenSize. Going from 1200 to 1300 emits widthChanged alone; going from
  // 1200 to 1000 emits both signals.
  void setWidth(double w) {
    if (w == m_width)
      return;
    m_width = w;
    emit widthChanged();
    const ScreenSize next = screenSizeForWidth(w);
    if (next != m_size) {
      m_size = next;
      emit screenSizeChanged();
    }
  }
  ScreenSize value() const { return m_size; }
  QString screenSizeText() const { return screenSizeName(m_size); }
  bool isDesktop() const { return m_size == ScreenSize::Desktop; }
  bool isTablet() const { return m_size == ScreenSize::Tablet; }
  bool isMobile() const { return m_size == ScreenSize::Mobile; }
  int tabletBreakpoint() const { return TABLET_BREAKPOINT; }
  int mobileBreakpoint() const { return MOBILE_BREAKPOINT; }

signals:
  void widthChanged();
  void screenSizeChanged();

private:
  // The initial width of 1125 and the initial class have to agree, because screenSizeChanged is
  // emitted only when the class differs from m_size.
  double m_width = TABLET_BREAKPOINT + 1;
  ScreenSize m_size = ScreenSize::Desktop;
};

} // namespace hv
