/*
 * Gives self-painted kit widgets a real accessible interface with a role and a name. kitAccessible
 * stores the role as an int in a dynamic property on the widget and sets its accessible name; its
 * first call installs a factory that Qt consults when it builds interfaces. The factory builds a
 * KitAccessible only for widgets carrying that property. KitAccessible maps the role to a Qt role,
 * reads an unnamed button by its tooltip, mirrors a Pressable's state and press action, and hides
 * the children of a named widget unless it is a group.
 */
#include "ui/kit/accessibility.h"

#include "ui/kit/pressable.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {
// The property the factory looks for; a widget without it gets nullptr from the factory and is
// left to Qt's other factories.
constexpr char kRoleProperty[] = "_kitRole";

class KitAccessible : public QAccessibleWidget
{
public:
    // The Qt role is fixed when the interface is built, which is why kitAccessible drops an
    // existing interface when the role changes.
    KitAccessible(QWidget *w, KitRole role) : QAccessibleWidget(w, roleFor(role)), m_kit(role) {}

    static QAccessible::Role roleFor(KitRole role)
    {
        switch (role) {
        case KitRole::button:
            return QAccessible::Button;
        case KitRole::text:
            return QAccessible::StaticText;
        case KitRole::image:
            return QAccessible::Graphic;
        case KitRole::alert:
            return QAccessible::AlertMessage;
        case KitRole::group:
            return QAccessible::Grouping;
        }
        // Reached only for an int that matches no enumerator, since the property is converted back
        // with KitRole(int).
        return QAccessible::Client;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            if (!name.isEmpty())
                return name;
            // An unnamed button falls back to its tooltip; other roles fall through to the stock
            // text.
            if (m_kit == KitRole::button)
                return widget()->toolTip();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Only Pressables are adjusted: disabled and focusable follow isInteractive, so a busy Btn
        // reads as disabled even while its widget is enabled.
        if (const auto *p = qobject_cast<const Pressable *>(widget())) {
            s.disabled = !p->isInteractive();
            s.focusable = p->isInteractive();
            s.pressed = p->pressed();
            s.hotTracked = p->hovered();
        }
        return s;
    }

    // A labelled control is one element: its painted or child content is not read separately.
    int childCount() const override
    {
        if (hidesChildren())
            return 0;
        return QAccessibleWidget::childCount();
    }
    QAccessibleInterface *child(int index) const override
    {
        return hidesChildren() ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return hidesChildren() ? -1 : QAccessibleWidget::indexOfChild(child);
    }

    QStringList actionNames() const override
    {
        // The single press action is offered only while the Pressable is interactive; otherwise
        // the stock actions are listed.
        if (const auto *p = qobject_cast<const Pressable *>(widget()); p && p->isInteractive())
            return {pressAction()};
        return QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (auto *p = qobject_cast<Pressable *>(widget()); p && name == pressAction()) {
            p->activate();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    // A group never hides its children; any other role hides them once it has a non-empty name, so
    // a named button is read as one element and a card stays a container.
    bool hidesChildren() const
    {
        return m_kit != KitRole::group && !widget()->accessibleName().isEmpty();
    }

    KitRole m_kit;
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    // An invalid variant means kitAccessible was never called on this widget.
    const QVariant role = w->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new KitAccessible(w, KitRole(role.toInt()));
}
} // namespace

void kitAccessible(QWidget *widget, KitRole role, const QString &name)
{
    // The static local is initialised once, so the factory is installed on the first call and
    // never again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    if (!widget)
        return;
    // The validity check is needed because toInt() on a missing property gives 0, the same value
    // as KitRole::button: a first call with button would otherwise count as unchanged.
    const bool roleChanged = widget->property(kRoleProperty).toInt() != int(role)
                             || !widget->property(kRoleProperty).isValid();
    widget->setProperty(kRoleProperty, int(role));
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
    // Guarded by isActive because queryAccessibleInterface builds an interface when none exists,
    // which would be wasted work with no assistive technology running.
    if (roleChanged && QAccessible::isActive()) {
        // An interface already handed out keeps its role: drop it so the next query rebuilds.
        if (QAccessibleInterface *old = QAccessible::queryAccessibleInterface(widget))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
    }
}
