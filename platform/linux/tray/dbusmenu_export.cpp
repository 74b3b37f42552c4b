// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/tray/dbusmenu_export.h"

#include <vector>

#include "platform/linux/gio/dbus_method_table.h"
#include "platform/linux/log/glib_log.h"

namespace kestrum::linux {
namespace {

// Publishes a menu on D-Bus through the dbusmenu interface, so that a panel can draw it and report
// clicks. install only stores the menu; flush, run from an idle source or before a host's read,
// compares it with the tree last exported, and emitChanges signals the differences. Incoming calls
// go through one method table and find items by id in that tree. Submenus may have deferred items,
// which are filled in when the host announces an opening, unless the requests come so close
// together that it is reading ahead.
constexpr const char* dbusmenuInterfaceName = "com.canonical.dbusmenu";

// The introspection data GDBus registers the object with. Signatures here must agree with the
// method table in onMethodCall and with the variants the methods return.
constexpr const char* dbusmenuXml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* dbusmenuInterface() {
    // Parsed once, on first use, and kept for the process. The interface takes its own reference,
    // so the node around it can be released.
    static GDBusInterfaceInfo* info = [] {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(dbusmenuXml, nullptr);
        GDBusInterfaceInfo* found = g_dbus_interface_info_ref(
            g_dbus_node_info_lookup_interface(node, dbusmenuInterfaceName));
        g_dbus_node_info_unref(node);
        return found;
    }();
    return info;
}

using Node = DbusmenuTree::Node;

// Names asked for; empty means every property.
struct PropertyFilter {
    std::vector<std::string> names;
    // Copies the names, so the caller may release the variant as soon as the filter is built.
    explicit PropertyFilter(GVariant* strv) {
        GVariantIter iter;
        g_variant_iter_init(&iter, strv);
        const char* name = nullptr;
        while (g_variant_iter_next(&iter, "&s", &name)) names.emplace_back(name);
    }
    bool wants(const std::string& name) const {
        // An empty request stands for all properties, as the protocol has it, not for none.
        if (names.empty()) return true;
        for (const auto& wanted : names) {
            if (wanted == name) return true;
        }
        return false;
    }
};

// Returns a floating variant, which the container it is placed in takes over. Names the node lacks
// are left out without an error.
GVariant* propertiesVariant(const Node& node, const PropertyFilter& filter) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : node.properties) {
        if (filter.wants(name)) g_variant_builder_add(&builder, "{sv}", name.c_str(), value.get());
    }
    return g_variant_builder_end(&builder);
}

// (ia{sv}av); depth -1 is unlimited, 0 leaves the children out.
GVariant* layoutVariant(const Node& node, int depth, const PropertyFilter& filter) {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0) {
        for (const auto& child : node.children) {
            // Each level passes on one less: with depth 2 the children get 1, and the
            // grandchildren get 0 and come with their properties but no children. A negative depth
            // is passed on unchanged and so never runs out.
            g_variant_builder_add(&children, "v",
                                  layoutVariant(*child, depth < 0 ? depth : depth - 1, filter));
        }
    }
    return g_variant_new("(i@a{sv}av)", node.id, propertiesVariant(node, filter), &children);
}

// Runs one click from the main loop and removes its source. The shared_ptr keeps the item alive
// even if the click installs a menu without it.
gboolean runActivation(gpointer data) {
    (*static_cast<std::shared_ptr<MenuItem>*>(data))->activate();
    return G_SOURCE_REMOVE;
}

// GLib calls this when the source is destroyed, after the activation or without it, so the
// shared_ptr is freed either way.
void deleteActivation(gpointer data) {
    delete static_cast<std::shared_ptr<MenuItem>*>(data);
}

void returnNoSuchItem(GDBusMethodInvocation* invocation, int id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "No menu item has the id %d", id);
}

}  // namespace

// With no bus, or when registration fails, the object stays usable: installs still update the tree
// and the statistics, and emitChanges sends nothing.
DbusmenuExport::DbusmenuExport(GDBusConnection* bus, std::string objectPath)
    : bus_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr),
      objectPath_(std::move(objectPath)) {
    if (!bus_) return;
    static const GDBusInterfaceVTable vtable = {onMethodCall, onGetProperty, nullptr, {}};
    GError* error = nullptr;
    // GDBus keeps a bare pointer to this object for its callbacks, so the registration must not
    // outlive it; holding it as a member ties the two together.
    registration_ = ObjectRegistration(
        bus_, g_dbus_connection_register_object(bus_, objectPath_.c_str(), dbusmenuInterface(),
                                                &vtable, this, nullptr, &error));
    if (!registration_) {
        logWarning("kestrum-tray",
                   "The menu cannot be exported at " + objectPath_ + ": " + error->message);
        g_error_free(error);
    }
}

DbusmenuExport::~DbusmenuExport() {
    // The registration and the idle source go with their handles, which hold the
    // connection as long as they need it.
    if (bus_) g_object_unref(bus_);
}

// Installs made before the main loop is idle collapse into one: after three in a row only the
// third is compared and exported. The host then sees a single change.
void DbusmenuExport::install(std::shared_ptr<Menu> menu) {
    pendingMenu_ = std::move(menu);
    // Kept apart from the pointer because a null menu is an install too, and flush must not take
    // it for nothing to do.
    pending_ = true;
    if (!idle_) idle_ = SourceHandle::idle(G_PRIORITY_DEFAULT_IDLE, onIdle, this);
}

gboolean DbusmenuExport::onIdle(gpointer self) {
    auto* exporter = static_cast<DbusmenuExport*>(self);
    // Dropped before flush so that an install made from here on finds no idle source and schedules
    // a new one.
    exporter->idle_.reset();
    exporter->flush();
    return G_SOURCE_REMOVE;
}

// Exports the stored menu now, if there is one; otherwise it costs nothing, so any method may call
// it first. After it, the tree matches the last install.
void DbusmenuExport::flush() {
    if (!pending_) return;
    pending_ = false;
    // When a host's call got here before the idle source, that source has nothing left to do.
    idle_.reset();
    std::shared_ptr<Menu> menu = std::move(pendingMenu_);
    DbusmenuTree::Changes changes = tree_.update(menu.get());
    ++stats_.exports;
    stats_.itemsTouched = changes.itemsTouched();
    stats_.layoutChanged = changes.layoutParent != nullptr;
    emitChanges(changes);
}

void DbusmenuExport::emitChanges(const DbusmenuTree::Changes& changes) {
    // Only a layout change raises the revision; changed properties alone leave it. It rises even
    // without a registration.
    if (changes.layoutParent) ++revision_;
    if (!registration_) return;
    if (!changes.properties.empty()) {
        GVariantBuilder updated;
        g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
        GVariantBuilder removed;
        g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
        for (const auto& change : changes.properties) {
            // One node can have both updated and removed properties; it then has an entry in both
            // lists of the same signal.
            if (!change.updated.empty()) {
                GVariantBuilder values;
                g_variant_builder_init(&values, G_VARIANT_TYPE("a{sv}"));
                for (const auto& name : change.updated) {
                    // at throws for a missing name, so each name in updated must still be among
                    // the node's properties when the signal is built.
                    g_variant_builder_add(&values, "{sv}", name.c_str(),
                                          change.node->properties.at(name).get());
                }
                g_variant_builder_add(&updated, "(ia{sv})", change.node->id, &values);
            }
            if (!change.removed.empty()) {
                GVariantBuilder names;
                g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
                for (const auto& name : change.removed)
                    g_variant_builder_add(&names, "s", name.c_str());
                g_variant_builder_add(&removed, "(ias)", change.node->id, &names);
            }
        }
        g_dbus_connection_emit_signal(
            bus_, nullptr, objectPath_.c_str(), dbusmenuInterfaceName, "ItemsPropertiesUpdated",
            g_variant_new("(a(ia{sv})a(ias))", &updated, &removed), nullptr);
    }
    if (changes.layoutParent) {
        g_dbus_connection_emit_signal(
            bus_, nullptr, objectPath_.c_str(), dbusmenuInterfaceName, "LayoutUpdated",
            g_variant_new("(ui)", revision_, changes.layoutParent->id), nullptr);
        // xfce's tray fetches the whole layout on a change inside a submenu but keeps
        // the submenu as it was (measured); it takes the change when the root is named.
        if (changes.layoutParent->id != 0) {
            g_dbus_connection_emit_signal(bus_, nullptr, objectPath_.c_str(), dbusmenuInterfaceName,
                                          "LayoutUpdated", g_variant_new("(ui)", revision_, 0),
                                          nullptr);
        }
    }
}

// Fills in a submenu's deferred items and signals them. Returns whether anything changed, which is
// false for a submenu already expanded. The flush comes first so that the id is looked up in the
// last menu installed.
bool DbusmenuExport::expand(int id) {
    flush();
    DbusmenuTree::Changes changes = tree_.expand(id);
    if (changes.itemsTouched() == 0 && !changes.layoutParent) return false;
    emitChanges(changes);
    return true;
}

void DbusmenuExport::announceOpening() {
    if (opening_) opening_();
}

// Tells a host that fetches submenus in advance from a person opening one. Each call also records
// its time, so it must run once per request. If the root is announced and a deferred submenu
// follows 40 ms later, that is reading ahead; after 250 ms it is an opening.
bool DbusmenuExport::readingAhead(int id) {
    // Closer than a person opens one submenu after another.
    constexpr gint64 humanGapUs = 100 * 1000;
    gint64 now = g_get_monotonic_time();
    // Zero means no request has been seen yet, so the first one always counts as an opening.
    bool soon = lastShowRequest_ != 0 && now - lastShowRequest_ < humanGapUs;
    lastShowRequest_ = now;
    return soon && tree_.awaitsExpansion(id);
}

// Shared by Event and EventGroup. Returns false only for an unknown id; event names it does not
// handle are accepted and ignored.
bool DbusmenuExport::deliverEvent(int id, const char* event) {
    Node* node = tree_.find(id);
    if (!node) return false;
    // Panels announce an opening menu either way: AboutToShow, or an "opened" event.
    if (g_strcmp0(event, "opened") == 0) {
        // Id 0 is the root, so this is the menu itself opening. A menu the handler installs is
        // exported by the flush that follows, before the submenu is looked at.
        if (id == 0) announceOpening();
        flush();
        // Panels that send both may fetch only on AboutToShow's answer (xfce's tray,
        // measured), so that answer still says the submenu changed.
        if (!readingAhead(id) && expand(id)) unfetched_.insert(id);
    } else if (g_strcmp0(event, "closed") == 0) {
        // Its deferred items go with the next install; the host asks again on opening.
        tree_.collapse(id);
        // The submenu was closed before the host asked about it, so no answer is owed any more.
        unfetched_.erase(id);
    }
    // node is read here only for a click, a path on which no flush has run since the lookup. After
    // one, the pointer might no longer be valid.
    if (g_strcmp0(event, "clicked") == 0 && node->item && !node->item->action().empty()) {
        // The action may install a new menu and so change this very tree: run it from
        // the main loop, holding the model item, once this call has returned.
        g_idle_add_full(G_PRIORITY_DEFAULT, runActivation,
                        new std::shared_ptr<MenuItem>(node->item), deleteActivation);
    }
    return true;
}

void DbusmenuExport::onMethodCall(GDBusConnection*, const char*, const char*, const char*,
                                  const char* method, GVariant* parameters,
                                  GDBusMethodInvocation* invocation, gpointer self) {
    // Pairs each method name with its argument signature and the member that answers it. A new
    // method needs an entry here as well as in the XML.
    static constexpr DbusMethod<DbusmenuExport> methods[] = {
        {"Event", "(isvu)", &DbusmenuExport::event},
        {"EventGroup", "(a(isvu))", &DbusmenuExport::eventGroup},
        {"GetLayout", "(iias)", &DbusmenuExport::getLayout},
        {"GetGroupProperties", "(aias)", &DbusmenuExport::getGroupProperties},
        {"GetProperty", "(is)", &DbusmenuExport::getProperty},
        {"AboutToShow", "(i)", &DbusmenuExport::aboutToShow},
        {"AboutToShowGroup", "(ai)", &DbusmenuExport::aboutToShowGroup},
    };
    answerDbusMethod(methods, *static_cast<DbusmenuExport*>(self), method, parameters, invocation);
}

void DbusmenuExport::event(GVariant* parameters, GDBusMethodInvocation* invocation) {
    // The id is one the host saw; ids that stay put make a late click still mean the item
    // it was aimed at.
    int id = 0;
    // Borrowed from parameters, so it needs no freeing, unlike data, which comes with a reference
    // of its own.
    const char* event = nullptr;
    GVariant* data = nullptr;
    guint32 timestamp = 0;
    g_variant_get(parameters, "(i&svu)", &id, &event, &data, &timestamp);
    g_variant_unref(data);
    if (!deliverEvent(id, event)) return returnNoSuchItem(invocation, id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Delivers the events in order and lists the ids that failed. Of three events with one unknown id,
// two take effect and the answer names the third; an error is returned only when all fail. An
// empty group succeeds with an empty list.
void DbusmenuExport::eventGroup(GVariant* parameters, GDBusMethodInvocation* invocation) {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::size_t count = 0, failed = 0;
    int id = 0;
    const char* event = nullptr;
    GVariant* data = nullptr;
    guint32 timestamp = 0;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, &data, &timestamp)) {
        ++count;
        if (!deliverEvent(id, event)) {
            ++failed;
            g_variant_builder_add(&errors, "i", id);
        }
        // g_variant_iter_next hands out a new reference at every turn and does not release the
        // previous one.
        g_variant_unref(data);
    }
    g_variant_iter_free(events);
    if (count > 0 && failed == count) {
        // A builder that is not turned into a variant has to be cleared, or its contents leak.
        g_variant_builder_clear(&errors);
        return g_dbus_method_invocation_return_error(
            invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "None of the menu items exists");
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
}

// The reading methods first export a pending install: whatever a host reads next
// reflects the last menu installed.

void DbusmenuExport::getLayout(GVariant* parameters, GDBusMethodInvocation* invocation) {
    flush();
    int parentId = 0, depth = -1;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parentId, &depth, &names);
    PropertyFilter filter(names);
    g_variant_unref(names);
    Node* parent = tree_.find(parentId);
    if (!parent) return returnNoSuchItem(invocation, parentId);
    // The revision travels with the layout, so the host can match it against the one LayoutUpdated
    // announced.
    g_dbus_method_invocation_return_value(
        invocation,
        g_variant_new("(u@(ia{sv}av))", revision_, layoutVariant(*parent, depth, filter)));
}

// Ids that no longer exist are skipped, so the answer may hold fewer entries than were asked for;
// each entry carries its id to tell them apart.
void DbusmenuExport::getGroupProperties(GVariant* parameters, GDBusMethodInvocation* invocation) {
    flush();
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    PropertyFilter filter(names);
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    GVariantIter iter;
    g_variant_iter_init(&iter, ids);
    gint32 id = 0;
    while (g_variant_iter_next(&iter, "i", &id)) {
        if (Node* node = tree_.find(id)) {
            g_variant_builder_add(&result, "(i@a{sv})", id, propertiesVariant(*node, filter));
        }
    }
    g_variant_unref(ids);
    g_variant_unref(names);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
}

void DbusmenuExport::getProperty(GVariant* parameters, GDBusMethodInvocation* invocation) {
    flush();
    int id = 0;
    const char* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    Node* node = tree_.find(id);
    if (!node) return returnNoSuchItem(invocation, id);
    auto found = node->properties.find(name);
    // Unlike the group call, which leaves a missing property out, this has a single value to
    // return and must answer with an error.
    if (found == node->properties.end()) {
        return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                     G_DBUS_ERROR_INVALID_ARGS,
                                                     "Menu item %d has no property %s", id, name);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", found->second.get()));
}

// Answers whether the host should fetch the submenu again before showing it. An unknown id is
// refused before the opening is announced, so it has no side effects.
void DbusmenuExport::aboutToShow(GVariant* parameters, GDBusMethodInvocation* invocation) {
    flush();
    int id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (!tree_.find(id)) return returnNoSuchItem(invocation, id);
    if (id == 0) announceOpening();
    // Only a submenu with deferred items has anything to fetch before it shows.
    bool changed = !readingAhead(id) && expand(id);
    // An earlier "opened" event may have expanded the submenu already, so expand reports no
    // change. The remembered id turns the answer to true, once, since erase forgets it.
    if (unfetched_.erase(id) > 0) changed = true;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", changed));
}

// The group form of AboutToShow. Unknown ids go into the error list, and the call itself succeeds
// even if all are unknown. Reading ahead is judged by the number of deferred submenus in the
// group, not by time.
void DbusmenuExport::aboutToShowGroup(GVariant* parameters, GDBusMethodInvocation* invocation) {
    flush();
    GVariant* ids = nullptr;
    g_variant_get(parameters, "(@ai)", &ids);
    GVariantBuilder updates, errors;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter iter;
    g_variant_iter_init(&iter, ids);
    gint32 id = 0;
    bool opening = false;
    std::vector<int> shown;
    while (g_variant_iter_next(&iter, "i", &id)) {
        if (!tree_.find(id))
            g_variant_builder_add(&errors, "i", id);
        else
            shown.push_back(id);
        // Only noted here, so that the handler runs once, after the loop, even if the root is
        // listed twice.
        if (id == 0) opening = true;
    }
    g_variant_unref(ids);
    if (opening) announceOpening();
    // Several deferred submenus asked for together are a host reading ahead.
    std::size_t awaiting = 0;
    // With two deferred submenus and an ordinary one, awaiting is 2: both deferred ones are
    // skipped below and the ordinary one is handled. A single deferred submenu gives 1 and is
    // expanded.
    for (int shownId : shown) awaiting += tree_.awaitsExpansion(shownId) ? 1 : 0;
    for (int shownId : shown) {
        // Left deferred and out of the answer; the host gets the items when it asks for that
        // submenu by itself.
        if (awaiting > 1 && tree_.awaitsExpansion(shownId)) continue;
        bool changed = expand(shownId);
        if (unfetched_.erase(shownId) > 0) changed = true;
        if (changed) g_variant_builder_add(&updates, "i", shownId);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
}

// All values are constants, so the object pointer is not needed. Every failure must set error
// before returning null, as GDBus requires.
GVariant* DbusmenuExport::onGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                        const char* property, GError** error, gpointer) {
    std::string name = property;
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return nullptr;
}

}  // namespace kestrum::linux
