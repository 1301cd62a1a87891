// A thin ring filled to `value` percent (upload progress on the attach button).
import QtQuick
import QtQuick.Shapes
import kit

Item {
    id: ring
    property real value: 0
    property color color: Theme.accent
    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: Theme.border
            strokeWidth: 2
            fillColor: "transparent"
            PathAngleArc { centerX: ring.width / 2; centerY: ring.height / 2; radiusX: ring.width / 2 - 2; radiusY: ring.height / 2 - 2; startAngle: 0; sweepAngle: 360 }
        }
        ShapePath {
            strokeColor: ring.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc { centerX: ring.width / 2; centerY: ring.height / 2; radiusX: ring.width / 2 - 2; radiusY: ring.height / 2 - 2; startAngle: -90; sweepAngle: 3.6 * Math.max(0, Math.min(100, ring.value)) }
        }
    }
}
