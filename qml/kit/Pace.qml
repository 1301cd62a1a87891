pragma Singleton
// One shared clock for the kit's endless animations (the spinner, the breathing product mark),
// stepping 10 times a second. Every step of an animation redraws the whole window (on a
// software-rasterised OpenGL stack, several cores' worth at 60 steps a second, and still 8 % of
// one at 20 while the splash waits for the network), so they share one slow clock: they step on
// the same frames, and the clock stops when no one is animating.
import QtQuick

QtObject {
    id: pace
    // Milliseconds on the wall clock at the last step.
    property double now: Date.now()
    property int holders: 0

    // An item starts (true) or stops (false) animating.
    function hold(on) {
        holders = Math.max(0, holders + (on ? 1 : -1))
        if (holders > 0)
            now = Date.now()
    }

    property Timer timer: Timer {
        interval: 100
        repeat: true
        running: pace.holders > 0
        onTriggered: pace.now = Date.now()
    }
}
