// The page of one running app: the surface's bridge on the page's channel, the injected host
// script, and navigation kept to the app's own origin (clicked external links go to the system).
import QtQuick
import QtWebEngine
import QtWebChannel
import Halvion 1.0

WebEngineView {
    id: web
    property AppSurface appSurface
    objectName: "appPage"
    profile: appSurface.profile
    webChannel: WebChannel { id: channel }
    Component.onCompleted: {
        channel.registerObject("hvHost", appSurface.bridge)
        const script = WebEngine.script()
        script.name = "hv-host"
        script.sourceCode = appSurface.injectedScript
        script.injectionPoint = WebEngineScript.DocumentCreation
        script.worldId = WebEngineScript.MainWorld
        script.runOnSubframes = false
        web.userScripts.insert(script)
        web.url = appSurface.pageUrl
    }
    onNavigationRequested: (request) => {
        const linkClicked = request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation
        if (!appSurface.acceptNavigation(request.url, linkClicked, request.isMainFrame)) request.reject()
    }
    onNewWindowRequested: (request) => appSurface.openExternal(request.requestedUrl)
}
