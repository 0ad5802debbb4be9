#pragma once

#include <QString>

class QWidget;

// What a kit widget is to assistive technology. Kit widgets paint themselves, so the stock
// accessible interface would only see an anonymous "client" area: this gives each its role
// and name.
enum class KitRole {
    button,  // a Pressable: name = semantic label, press action, enabled state
    text,    // static text: name = the text
    image,   // a picture, flag or logo: name = its label
    alert,   // a toast or notice
    group,   // a container whose children carry the semantics
};

// Sets the role and name a kit widget exposes (the name is also its accessibleName).
void kitAccessible(QWidget *widget, KitRole role, const QString &name);
