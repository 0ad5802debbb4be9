#pragma once

#include <QWidget>

// Placeholder of a list while it loads: a 224 × 32 bar, then a ListBox of five rows, each a
// 56 × 48 block beside two bars (80 % and a third of the remaining width).
class ListSkeleton : public QWidget
{
    Q_OBJECT
public:
    explicit ListSkeleton(QWidget *parent = nullptr);
};

// Placeholder of a form: a 224 × 32 bar, then four fields (a 128 × 16 label bar and a
// full-width bar 44 high, 128 high for the second).
class FormSkeleton : public QWidget
{
    Q_OBJECT
public:
    explicit FormSkeleton(QWidget *parent = nullptr);
};
