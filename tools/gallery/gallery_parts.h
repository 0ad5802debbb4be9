#pragma once

#include "ui/kit/headings.h"
#include "ui/kit/text.h"

#include <QVBoxLayout>
#include <QWidget>

namespace Gallery {

// One titled section of a gallery page: a side heading, then rows added in order.
class Section : public QWidget
{
public:
    Section(const QString &title, const QString &icon)
    {
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, 8, 0, 8);
        m_column->setSpacing(14);
        m_column->addWidget(new SideHead(title, icon));
    }
    void add(QWidget *w) { m_column->addWidget(w); }
    // A sub-heading inside the section.
    void sub(const QString &text)
    {
        m_column->addWidget(new Txt(text, sans(13, {.w = 600}), &QorColors::muted));
    }

private:
    QVBoxLayout *m_column;
};

} // namespace Gallery
