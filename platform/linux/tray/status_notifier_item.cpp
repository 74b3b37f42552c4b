// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/tray/status_notifier_item.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <vector>

#include "platform/linux/gio/dbus_method_table.h"
#include "platform/linux/tray/icon_pixmap.h"
#include "platform/linux/tray/status_notifier_interface.h"
#include "platform/linux/tray/wheel_direction.h"

namespace kestrum::linux {
namespace {

constexpr const char* defaultItemPath = "/StatusNotifierItem";

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\n\r\f\v";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Some hosts take a tooltip for markup (Plasma: its text, as soon as it holds a tag), so
// a station's title could become a link or an image fetched from the net. Entities would
// show as "&amp;" where the host takes it as plain text (Plasma's heading, LXQt), so the
// angle brackets that make a tag are replaced by their look-alikes instead.
std::string inertMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<')
            out += "\u2039";
        else if (c == '>')
            out += "\u203a";
        else
            out += c;
    }
    return out;
}

GVariant* emptyPixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, TrayItemIdentity identity,
                                       unsigned number)
    : bus_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr),
      identity_(std::move(identity)),
      busName_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
               std::to_string(number)),
      objectPath_(defaultItemPath),
      menu_(bus_, "/MenuBar/" + std::to_string(number)),
      cancellable_(g_cancellable_new()),
      iconPixmap_(g_variant_ref_sink(iconPixmapVariant(std::nullopt))),
      title_(identity_.displayName),
      accessibleDescription_(title_) {
    if (!bus_) return;
    registerObject();
    if (!registration_) {
        // Another item of this process holds the usual path; hosts then find this one
        // by the path it registers with.
        objectPath_ = std::string(defaultItemPath) + "/" + std::to_string(number);
        registerObject();
    }
    owner_ =
        OwnedName(g_bus_own_name_on_connection(bus_, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                               onNameAcquired, nullptr, this, nullptr));
}

StatusNotifierItem::~StatusNotifierItem() {
    // The watcher watch, the name and the object go with their handles.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    g_variant_unref(iconPixmap_);
    if (bus_) g_object_unref(bus_);
}

void StatusNotifierItem::registerObject() {
    static const GDBusInterfaceVTable vtable = {onMethodCall, onGetProperty, nullptr, {}};
    registration_ = ObjectRegistration(
        bus_,
        g_dbus_connection_register_object(bus_, objectPath_.c_str(), statusNotifierItemInterface(),
                                          &vtable, this, nullptr, nullptr));
}

void StatusNotifierItem::onNameAcquired(GDBusConnection*, const char*, gpointer self) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    if (item->watcherWatch_) return;
    // Appearing covers both a watcher already running and one that starts (or
    // restarts with the panel) later.
    item->watcherWatch_ = NameWatch(g_bus_watch_name_on_connection(
        item->bus_, statusNotifierWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, onWatcherAppeared,
        onWatcherVanished, item, nullptr));
}

void StatusNotifierItem::onWatcherAppeared(GDBusConnection*, const char*, const char* owner,
                                           gpointer self) {
    static_cast<StatusNotifierItem*>(self)->registerWithWatcher(owner);
}

void StatusNotifierItem::onWatcherVanished(GDBusConnection*, const char*, gpointer) {
    // Without a tray host nothing shows, which looks like a failed start: say why, once.
    static bool told = false;
    if (told) return;
    told = true;
    g_message(
        "No system tray is running (nothing owns %s); the item appears as soon as one "
        "starts. On GNOME, enable the AppIndicator and KStatusNotifierItem extension.",
        statusNotifierWatcherName);
}

void StatusNotifierItem::registerWithWatcher(const char* watcherOwner) {
    // A watcher takes a bus name (its item at the usual path) or an object path on the
    // caller's connection. The path it is: GNOME's AppIndicator extension watches a bus
    // name it is given, and that watch's first report, when it comes after the item's
    // properties were read, wipes them and the item is dropped (most starts, measured).
    // Every watcher takes a path; the bus name stays owned for hosts that look for it.
    g_dbus_connection_call(
        bus_, watcherOwner, statusNotifierWatcherPath, statusNotifierWatcherName,
        "RegisterStatusNotifierItem", g_variant_new("(s)", objectPath_.c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // A refusal leaves the item unshown until the next watcher. (A reply never
            // comes for an item that is gone: its destructor cancels the call.)
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            if (!reply) return;
            g_variant_unref(reply);
            if (auto handler = static_cast<StatusNotifierItem*>(data)->registered_) handler();
        },
        this);
}

void StatusNotifierItem::emit(const char* signal, GVariant* parameters) {
    if (!registration_) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return;
    }
    g_dbus_connection_emit_signal(bus_, nullptr, objectPath_.c_str(),
                                  statusNotifierItemInterfaceName, signal, parameters, nullptr);
}

namespace {

bool samePixmap(GVariant* a, GVariant* b) {
    gsize size = g_variant_get_size(a);
    // An empty pixmap list has no data to compare (and no pointer to it).
    return size == g_variant_get_size(b) && g_variant_is_of_type(a, g_variant_get_type(b)) &&
           (size == 0 || std::memcmp(g_variant_get_data(a), g_variant_get_data(b), size) == 0);
}

// Whether the icon theme has the icon: hosts prefer a themed icon to the pixmap and
// draw it at the panel's own size, but a name that resolves nowhere shows nothing on
// some of them. Looked up once per name (the installed files do not change under us).
bool themedIconInstalled(const std::string& name) {
    static std::map<std::string, bool> known;
    auto found = known.find(name);
    if (found != known.end()) return found->second;
    std::vector<std::string> roots{g_get_user_data_dir()};
    for (const char* const* dir = g_get_system_data_dirs(); *dir; ++dir) roots.emplace_back(*dir);
    bool installed = false;
    for (const auto& root : roots) {
        std::string path = root + "/icons/hicolor/scalable/status/" + name + ".svg";
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
            installed = true;
            break;
        }
    }
    known[name] = installed;
    return installed;
}

}  // namespace

void StatusNotifierItem::statusItemImageChanged() {
    if (!item_ || !item_->button()) return;
    const auto& image = item_->button()->image();
    std::string iconName;
    if (image && !image->themeName.empty()) {
        std::string candidate = identity_.id + "-" + image->themeName;
        if (themedIconInstalled(candidate)) iconName = candidate;
    }
    GVariant* pixmap = g_variant_ref_sink(iconPixmapVariant(image));
    // The status image is redrawn at every menu rebuild; hosts refetch only on change.
    // Compared by its bytes: g_variant_equal prints untrusted containers to text first,
    // which made the comparison cost more than the whole menu rebuild.
    if (samePixmap(pixmap, iconPixmap_) && iconName == iconName_) {
        g_variant_unref(pixmap);
        return;
    }
    g_variant_unref(iconPixmap_);
    iconPixmap_ = pixmap;
    iconName_ = iconName;
    announceIcon();
}

std::string StatusNotifierItem::titleText() const {
    // The leading space of a status title only separates it from the image in a
    // status bar; hosts space the label themselves.
    return item_ && item_->button() ? trimmed(item_->button()->title()) : "";
}

void StatusNotifierItem::statusItemTitleChanged() {
    std::string label = titleText();
    std::string title = label.empty() ? identity_.displayName : label;
    if (label != label_) {
        label_ = label;
        emit("XAyatanaNewLabel", g_variant_new("(ss)", label_.c_str(), label_.c_str()));
    }
    if (title != title_) {
        title_ = title;
        emit("NewTitle");
        emit("NewToolTip");
    }
    accessibleDescriptionChanged();
}

// A screen reader names the item by its channel and state, as the tooltip's heading
// does. Hosts read it again with the icon (GNOME's asks for it at every NewIcon and
// logs an error when the item lacks it).
void StatusNotifierItem::accessibleDescriptionChanged() {
    std::string description = toolTipTitle_.empty() ? title_ : toolTipTitle_;
    if (description == accessibleDescription_) return;
    accessibleDescription_ = description;
    announceIcon();
}

// One NewIcon for whatever changed in a main-loop turn (the image, its themed name, the
// description): GNOME's host starts loading the icon at each, and one that comes while
// the last load is under way fails it ("Already in progress").
void StatusNotifierItem::announceIcon() {
    if (iconAnnouncement_.active()) return;
    iconAnnouncement_ = SourceHandle::idle(
        G_PRIORITY_DEFAULT,
        [](gpointer self) {
            static_cast<StatusNotifierItem*>(self)->emit("NewIcon");
            return G_SOURCE_REMOVE;
        },
        this);
}

void StatusNotifierItem::statusItemToolTipChanged() {
    std::string toolTip = item_ && item_->button() ? item_->button()->toolTip() : "";
    std::string heading = item_ && item_->button() ? item_->button()->toolTipTitle() : "";
    if (toolTip == toolTip_ && heading == toolTipTitle_) return;
    toolTip_ = toolTip;
    toolTipTitle_ = heading;
    emit("NewToolTip");
    accessibleDescriptionChanged();
}

void StatusNotifierItem::statusItemMenuChanged() {
    if (!bus_) return;
    menu_.install(item_ ? item_->menu() : nullptr);
}

void StatusNotifierItem::onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                                      const char* method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation, gpointer self) {
    static constexpr DbusMethod<StatusNotifierItem> methods[] = {
        {"Activate", "(ii)", &StatusNotifierItem::activate},
        {"ContextMenu", "(ii)", &StatusNotifierItem::contextMenu},
        {"SecondaryActivate", "(ii)", &StatusNotifierItem::secondaryActivate},
        {"Scroll", "(is)", &StatusNotifierItem::scroll},
    };
    answerDbusMethod(methods, *static_cast<StatusNotifierItem*>(self), method, parameters,
                     invocation);
}

void StatusNotifierItem::activate(GVariant*, GDBusMethodInvocation* invocation) {
    // The item is only a menu (ItemIsMenu). Hosts that send Activate on a left click
    // (Plasma, LXQt) open the menu themselves only when the item refuses it; a success
    // would leave the click doing nothing.
    g_dbus_method_invocation_return_dbus_error(invocation,
                                               "org.freedesktop.DBus.Error.NotSupported",
                                               "The item is a menu: open its menu instead");
}

void StatusNotifierItem::contextMenu(GVariant*, GDBusMethodInvocation* invocation) {
    // Hosts open the menu themselves, so a context-menu request has nothing more to do.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The answer goes out first: what the status item does with the wheel or the middle
// click may take a while.

void StatusNotifierItem::secondaryActivate(GVariant*, GDBusMethodInvocation* invocation) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (!item_) return;
    if (auto handler = item_->onSecondaryActivate) handler();
}

void StatusNotifierItem::scroll(GVariant* parameters, GDBusMethodInvocation* invocation) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (!item_) return;
    gint32 delta = 0;
    const gchar* orientation = "";
    g_variant_get(parameters, "(i&s)", &delta, &orientation);
    // Hosts spell it "vertical" or "Vertical".
    bool vertical = g_ascii_strcasecmp(orientation, "vertical") == 0;
    if (auto handler = item_->onScroll) handler(wheelDeltaAway(delta), vertical);
}

GVariant* StatusNotifierItem::onGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                            const char* property, GError** error, gpointer self) {
    GVariant* value = static_cast<StatusNotifierItem*>(self)->property(property);
    if (!value) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    }
    return value;
}

GVariant* StatusNotifierItem::property(const std::string& name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(identity_.id.c_str());
    if (name == "Title") return g_variant_new_string(title_.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return g_variant_ref(iconPixmap_);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return emptyPixmaps();
    if (name == "IconName") return g_variant_new_string(iconName_.c_str());
    if (name == "IconThemePath" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName") {
        return g_variant_new_string("");
    }
    if (name == "IconAccessibleDesc" || name == "AttentionAccessibleDesc")
        return g_variant_new_string(accessibleDescription_.c_str());
    if (name == "ToolTip") {
        std::string heading = inertMarkup(toolTipTitle_.empty() ? title_ : toolTipTitle_);
        std::string text = inertMarkup(toolTip_);
        return g_variant_new("(s@a(iiay)ss)", "", emptyPixmaps(), heading.c_str(), text.c_str());
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(TRUE);
    if (name == "Menu") return g_variant_new_object_path(menu_.objectPath().c_str());
    if (name == "XAyatanaLabel" || name == "XAyatanaLabelGuide") {
        return g_variant_new_string(label_.c_str());
    }
    if (name == "XAyatanaOrderingIndex") return g_variant_new_uint32(0);
    return nullptr;
}

}  // namespace kestrum::linux
