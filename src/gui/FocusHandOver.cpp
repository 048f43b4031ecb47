/*
 * Moves the keyboard focus off a set of controls before they are turned off, to the nearest
 * control in the tab order that lies outside them and can take it.
 */
#include "gui/FocusHandOver.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace quorvex::gui {

QWidget* handFocusOn(std::span<QWidget* const> leaving)
{
    if (leaving.empty()) {
        return nullptr;
    }
    QWidget* window = leaving.front()->window();
    QWidget* focused = window->focusWidget();
    const auto isLeaving = [leaving](const QWidget* widget) {
        return std::any_of(leaving.begin(), leaving.end(), [widget](const QWidget* control) {
            return control == widget || control->isAncestorOf(widget);
        });
    };
    // Nothing moves when no widget has the focus or when the focus lies outside every leaving
    // control.
    if (!focused || !isLeaving(focused)) {
        return nullptr;
    }
    const auto takesIt = [&](QWidget* widget) {
        return widget->window() == window && widget != window && !widget->focusProxy() &&
               (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
               widget->isVisibleTo(window) && !isLeaving(widget);
    };
    std::vector<QWidget*> chain{focused};
    for (QWidget* widget = focused->nextInFocusChain(); widget != focused;
         widget = widget->nextInFocusChain()) {
        chain.push_back(widget);
    }
    // Both ways at once, the next one first at the same distance, as Tab would go.
    const std::size_t count = chain.size();
    // Distances up to half the chain reach every other member: with five, distance 1 tries the
    // second and fifth, distance 2 the third and fourth.
    for (std::size_t distance = 1; distance <= count / 2; ++distance) {
        for (QWidget* candidate : {chain[distance], chain[count - distance]}) {
            if (takesIt(candidate)) {
                candidate->setFocus(Qt::OtherFocusReason);
                return focused;
            }
        }
    }
    return focused;
}

} // namespace quorvex::gui
