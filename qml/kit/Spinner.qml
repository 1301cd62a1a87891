// Indeterminate progress: a rotating arc in the accent colour, one turn in 1.2 s (twelve steps
// of the kit's shared clock, Pace); still while hidden or the window is minimised.
import QtQuick
import QtQuick.Shapes
import Halvion 1.0

Item {
    id: root
    property int size: 32
    property color color: Theme.accent
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Animation
    Accessible.name: I18n.t("kit.loading")

    readonly property bool animating: visible && Window.visibility !== Window.Minimized
                                      && Window.visibility !== Window.Hidden
    // What this item holds of the shared clock, so start, change and end count once each.
    property bool holdsPace: false
    function followPace(on) {
        if (on !== holdsPace) {
            holdsPace = on
            Pace.hold(on)
        }
    }
    onAnimatingChanged: followPace(animating)
    Component.onCompleted: followPace(animating)
    Component.onDestruction: followPace(false)

    Shape {
        anchors.fill: parent
        rotation: root.animating ? (Pace.now % 1200) * 0.3 : 0
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.2)
            strokeWidth: Math.max(2, root.size / 10)
            fillColor: "transparent"
            PathAngleArc {
                centerX: root.size / 2; centerY: root.size / 2
                radiusX: root.size / 2 - root.size / 10; radiusY: radiusX
                startAngle: 0; sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: root.color
            strokeWidth: Math.max(2, root.size / 10)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: root.size / 2; centerY: root.size / 2
                radiusX: root.size / 2 - root.size / 10; radiusY: radiusX
                startAngle: -90; sweepAngle: 100
            }
        }
    }
}
