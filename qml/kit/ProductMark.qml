// The animated product mark: two interlocking halves that breathe slowly (down to 94 % and back
// in 2.4 s, eased like a sine), stepped by the kit's shared clock (Pace); still while hidden or
// the window is minimised.
import QtQuick
import QtQuick.Shapes

Item {
    id: root
    property int size: 80
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: "Halvion"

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

    Rectangle {
        anchors.fill: parent
        radius: width * 0.28
        scale: root.animating ? 0.97 + 0.03 * Math.cos(Pace.now % 2400 / 1200 * Math.PI) : 1
        color: Theme.accent
        Shape {
            anchors.fill: parent
            layer.enabled: true
            layer.samples: 4
            // Left half-ring and right half-ring, offset: the "halves" of the name.
            ShapePath {
                strokeColor: Theme.colorOnAccent
                strokeWidth: root.size * 0.09
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc {
                    centerX: root.size * 0.44; centerY: root.size * 0.5
                    radiusX: root.size * 0.2; radiusY: root.size * 0.2
                    startAngle: 90; sweepAngle: 180
                }
            }
            ShapePath {
                strokeColor: Qt.rgba(1, 1, 1, 0.75)
                strokeWidth: root.size * 0.09
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc {
                    centerX: root.size * 0.56; centerY: root.size * 0.5
                    radiusX: root.size * 0.2; radiusY: root.size * 0.2
                    startAngle: -90; sweepAngle: 180
                }
            }
        }
    }
}
