// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/tray/status_notifier_interface.h"

namespace kestrum::linux {
namespace {

// Hosts read the optional overlay and attention properties too, so they are present
// with empty values rather than missing.
constexpr const char* introspection = R"(
<node>
  <interface name='org.kde.StatusNotifierItem'>
    <property name='Category' type='s' access='read'/>
    <property name='Id' type='s' access='read'/>
    <property name='Title' type='s' access='read'/>
    <property name='Status' type='s' access='read'/>
    <property name='WindowId' type='i' access='read'/>
    <property name='IconThemePath' type='s' access='read'/>
    <property name='IconName' type='s' access='read'/>
    <property name='IconPixmap' type='a(iiay)' access='read'/>
    <property name='OverlayIconName' type='s' access='read'/>
    <property name='OverlayIconPixmap' type='a(iiay)' access='read'/>
    <property name='AttentionIconName' type='s' access='read'/>
    <property name='AttentionIconPixmap' type='a(iiay)' access='read'/>
    <property name='AttentionMovieName' type='s' access='read'/>
    <property name='IconAccessibleDesc' type='s' access='read'/>
    <property name='AttentionAccessibleDesc' type='s' access='read'/>
    <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>
    <property name='ItemIsMenu' type='b' access='read'/>
    <property name='Menu' type='o' access='read'/>
    <property name='XAyatanaLabel' type='s' access='read'/>
    <property name='XAyatanaLabelGuide' type='s' access='read'/>
    <property name='XAyatanaOrderingIndex' type='u' access='read'/>
    <method name='ContextMenu'>
      <arg name='x' type='i' direction='in'/>
      <arg name='y' type='i' direction='in'/>
    </method>
    <method name='Activate'>
      <arg name='x' type='i' direction='in'/>
      <arg name='y' type='i' direction='in'/>
    </method>
    <method name='SecondaryActivate'>
      <arg name='x' type='i' direction='in'/>
      <arg name='y' type='i' direction='in'/>
    </method>
    <method name='Scroll'>
      <arg name='delta' type='i' direction='in'/>
      <arg name='orientation' type='s' direction='in'/>
    </method>
    <signal name='NewTitle'/>
    <signal name='NewIcon'/>
    <signal name='NewAttentionIcon'/>
    <signal name='NewOverlayIcon'/>
    <signal name='NewToolTip'/>
    <signal name='NewStatus'>
      <arg name='status' type='s'/>
    </signal>
    <signal name='XAyatanaNewLabel'>
      <arg name='label' type='s'/>
      <arg name='guide' type='s'/>
    </signal>
  </interface>
</node>
)";

}  // namespace

// GDBus checks method calls and property reads against this description before it runs a handler,
// so a new property needs both an entry in the XML and a branch in StatusNotifierItem::property()
// returning the declared type.
GDBusInterfaceInfo* statusNotifierItemInterface() {
    // The lambda runs on the first call alone; the language makes that initialisation thread-safe,
    // and later calls get the same pointer.
    static GDBusInterfaceInfo* const info = [] {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        // The lookup returns a pointer the node still owns, hence the extra reference. It matches
        // by name, so the constant in the header and the name in the XML must stay identical.
        GDBusInterfaceInfo* interface = g_dbus_interface_info_ref(
            g_dbus_node_info_lookup_interface(node, statusNotifierItemInterfaceName));
        // Dropping the node also drops its own reference to the interface: the count goes from two
        // to one, and the description lives on through the static.
        g_dbus_node_info_unref(node);
        return interface;
    }();
    // Callers borrow this pointer and must not unref it. Every item registers with the same
    // description, and an item whose first path is taken passes it to GDBus a second time.
    return info;
}

}  // namespace kestrum::linux
