// The animated product mark: two interlocking halves that breathe slowly.
import QtQuick
import QtQuick.Shapes

Item {
    id: root
    property int size: 80
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: "Halvion"

    Rectangle {
        anchors.fill: parent
        radius: width * 0.28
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
        SequentialAnimation on scale {
            loops: Animation.Infinite
            running: root.visible
            NumberAnimation { from: 1.0; to: 0.94; duration: 1200; easing.type: Easing.InOutSine }
            NumberAnimation { from: 0.94; to: 1.0; duration: 1200; easing.type: Easing.InOutSine }
        }
    }
}
