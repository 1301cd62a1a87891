// Texts of the main screen: the catalogue's text for a key, else the English text kept here
// (keys the catalogue does not have yet). "{{name}}" is interpolated, `count` picks the plural.
.pragma library
.import Halvion 1.0 as Hv

var TEXTS = {
    "nav.chats": "Chats",
    "nav.groups": "Groups",
    "nav.main": "Sections",
    "chats.subtitle": "All conversations",
    "chats.empty": "No chats yet",
    "chats.no_messages": "No messages yet",
    "common.search": "Search",
    "common.yesterday": "Yesterday",
    "common.back": "Back",
    "search.no_results": "No chats found",
    "groups.my_groups_title": "My Groups",
    "groups.groups_count_one": "{{count}} group",
    "groups.groups_count_other": "{{count}} groups",
    "groups.empty_title": "No groups yet",
    "groups.empty_hint": "Join a public group or create your own",
    "groups.no_results_title": "No groups found",
    "groups.no_results_hint": "Try a different search term",
    "chat.select_chat": "Select a chat",
    "chat.choose_conversation": "Choose a conversation from the list",
    "room_settings.unnamed": "Unnamed",
    "invite.room_not_found": "Room not found",
    "panels.not_implemented": "Panel \"{{panel}}\" is not implemented yet.",
    "panels.provider_not_found": "Provider panel not found: {{appId}}/{{panelId}}",
    "im.resize_list": "Chat list width",
    "im.room_list": "Chat list",
    "room_switcher.title": "Go to chat",
    "room_switcher.placeholder": "Search chats and groups",
    "room_switcher.empty": "No chats found"
}

function t(key, params, fallback) {
    return Hv.I18n.tOr(key, local(key, params, fallback), params || {})
}

function local(key, params, fallback) {
    var k = key
    if (params && params.count !== undefined) {
        var plural = key + (params.count === 1 ? "_one" : "_other")
        if (TEXTS[plural] !== undefined)
            k = plural
    }
    var text = TEXTS[k]
    if (text === undefined)
        text = fallback !== undefined && fallback !== "" ? fallback : key
    if (params) {
        for (var name in params)
            text = text.split("{{" + name + "}}").join(String(params[name]))
    }
    return text
}
