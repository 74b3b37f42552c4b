#include "platform/linux/tray/dbusmenu_export.h"

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <cctype>
#include <memory>

namespace kestrum::linux {
namespace {

using ItemHandle = std::shared_ptr<MenuItem>;

// dbusmenu labels treat "_" as the access-key marker; a doubled one shows as itself.
std::string labelFor(const std::string& title) {
    std::string label;
    label.reserve(title.size());
    for (char c : title) {
        if (c == '_') label += '_';
        label += c;
    }
    return label;
}

// A key equivalent is pressed with the command modifier, Control here; an upper-case
// letter also implies Shift.
GVariant* shortcutFor(const std::string& key) {
    GVariantBuilder chord;
    g_variant_builder_init(&chord, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&chord, "s", DBUSMENU_MENUITEM_SHORTCUT_CONTROL);
    std::string name = key;
    if (key.size() == 1 && std::isupper(static_cast<unsigned char>(key[0]))) {
        g_variant_builder_add(&chord, "s", DBUSMENU_MENUITEM_SHORTCUT_SHIFT);
        name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    }
    g_variant_builder_add(&chord, "s", name.c_str());
    GVariantBuilder chords;
    g_variant_builder_init(&chords, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&chords, g_variant_builder_end(&chord));
    return g_variant_builder_end(&chords);
}

gboolean runActivation(gpointer data) {
    (*static_cast<ItemHandle*>(data))->activate();
    return G_SOURCE_REMOVE;
}

void deleteHandle(gpointer data) {
    delete static_cast<ItemHandle*>(data);
}
void deleteHandleClosure(gpointer data, GClosure*) {
    deleteHandle(data);
}

void onItemActivated(DbusmenuMenuitem*, guint, gpointer data) {
    // The action may install a new menu and so free this very tree: run it from the
    // main loop, holding the model item, once this signal has returned.
    g_idle_add_full(G_PRIORITY_DEFAULT, runActivation,
                    new ItemHandle(*static_cast<ItemHandle*>(data)), deleteHandle);
}

void appendItems(DbusmenuMenuitem* parent, const Menu& menu);

DbusmenuMenuitem* buildItem(const ItemHandle& item) {
    DbusmenuMenuitem* node = dbusmenu_menuitem_new();
    if (item->isSeparatorItem()) {
        dbusmenu_menuitem_property_set(node, DBUSMENU_MENUITEM_PROP_TYPE,
                                       DBUSMENU_CLIENT_TYPES_SEPARATOR);
        return node;
    }
    dbusmenu_menuitem_property_set(node, DBUSMENU_MENUITEM_PROP_LABEL,
                                   labelFor(item->title()).c_str());
    if (!item->isEnabled()) {
        dbusmenu_menuitem_property_set_bool(node, DBUSMENU_MENUITEM_PROP_ENABLED, FALSE);
    }
    // Only checked items carry a toggle: hosts draw an empty box beside every
    // unchecked checkmark item, which a plain menu item does not have.
    if (item->state() == 1) {
        dbusmenu_menuitem_property_set(node, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                       DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(node, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED);
    }
    if (!item->keyEquivalent().empty()) {
        dbusmenu_menuitem_property_set_variant(node, DBUSMENU_MENUITEM_PROP_SHORTCUT,
                                               shortcutFor(item->keyEquivalent()));
    }
    if (item->submenu()) {
        dbusmenu_menuitem_property_set(node, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                       DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
        appendItems(node, *item->submenu());
    }
    if (!item->action().empty()) {
        g_signal_connect_data(node, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                              G_CALLBACK(onItemActivated), new ItemHandle(item),
                              deleteHandleClosure, GConnectFlags(0));
    }
    return node;
}

void appendItems(DbusmenuMenuitem* parent, const Menu& menu) {
    // Appending walks the whole child list each time; prepending from the end builds
    // the same order in linear time, which matters for submenus of a thousand channels.
    const auto& items = menu.itemArray();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (!*it) continue;
        DbusmenuMenuitem* child = buildItem(*it);
        dbusmenu_menuitem_child_prepend(parent, child);
        g_object_unref(child);  // the parent holds it now
    }
}

}  // namespace

DbusmenuExport::DbusmenuExport(std::string objectPath)
    : objectPath_(std::move(objectPath)), server_(dbusmenu_server_new(objectPath_.c_str())) {}

DbusmenuExport::~DbusmenuExport() {
    g_object_unref(server_);
}

void DbusmenuExport::install(const Menu* menu) {
    // The tree is complete before the server sees it, so building it sends nothing.
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    if (menu) appendItems(root, *menu);
    // Panels announce an opening menu either way: AboutToShow, or an "opened" event.
    g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(+[](DbusmenuMenuitem*, gpointer self) {
                         static_cast<DbusmenuExport*>(self)->announceOpening();
                         return FALSE;
                     }),
                     this);
    g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_EVENT,
                     G_CALLBACK(+[](DbusmenuMenuitem*, gchar* name, GVariant*, guint, gpointer self) {
                         if (g_strcmp0(name, DBUSMENU_MENUITEM_EVENT_OPENED) == 0) {
                             static_cast<DbusmenuExport*>(self)->announceOpening();
                         }
                         return FALSE;  // the item's own handling goes on
                     }),
                     this);
    dbusmenu_server_set_root(server_, root);
    g_object_unref(root);  // the server holds the tree; the next install drops it
}

}  // namespace kestrum::linux
