// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gio/gio.h>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace kestrum::linux {

// One method of an exported interface: its name, the type of the arguments its handler
// reads, and the handler, which answers the invocation itself.
template <class Owner>
struct DbusMethod {
    std::string_view name;
    const char* arguments;
    void (Owner::*handler)(GVariant* arguments, GDBusMethodInvocation* invocation);
};

// Hands a call to the handler the table has for its method. GDBus checks calls against
// the interface's introspection before they come here; arguments of another type than
// the handler reads are refused all the same rather than read wrongly. False when the
// table has no such method: the invocation is then still the caller's to answer.
template <class Owner, std::size_t size>
bool dispatchDbusMethod(const DbusMethod<Owner> (&table)[size], Owner& owner,
                        std::string_view method, GVariant* arguments,
                        GDBusMethodInvocation* invocation) {
    auto entry = std::find_if(std::begin(table), std::end(table),
                              [&](const DbusMethod<Owner>& m) { return m.name == method; });
    if (entry == std::end(table)) return false;
    if (!g_variant_is_of_type(arguments, G_VARIANT_TYPE(entry->arguments))) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "%s takes %s", entry->name.data(), entry->arguments);
        return true;
    }
    (owner.*(entry->handler))(arguments, invocation);
    return true;
}

// The same, answering a method the table lacks as unknown.
template <class Owner, std::size_t size>
void answerDbusMethod(const DbusMethod<Owner> (&table)[size], Owner& owner, const char* method,
                      GVariant* arguments, GDBusMethodInvocation* invocation) {
    if (dispatchDbusMethod(table, owner, method, arguments, invocation)) return;
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "No method %s", method);
}

}  // namespace kestrum::linux
