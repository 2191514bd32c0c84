/*
 * Holds the process's one skin: the skin picture, loaded once from the resource, and the source of
 * auto-repeat timers. It puts a TSkinnedView child on a scroll area to skin it and removes it to
 * unskin. Drawing calls pass the stored picture to the free SkinPaint functions, and FindRec
 * reaches a view's state through that child. Timer requests go to the Qt-based TQtTimers unless
 * SetTimerSource has put another source in.
 */
#include "skinsb/SkinSB.h"

#include "skinsb/SkinPaint.h"
#include "skinsb/SkinnedView.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <stdexcept>
#include <unordered_map>

namespace vendrix::skinsb {

// Debug lines are off unless the category is enabled.
Q_LOGGING_CATEGORY(lcSkinSB, "vendrix.skinsb", QtInfoMsg)

namespace {

const QString kBitmapResource = QStringLiteral(":/BITMAP/scrollbar");
constexpr int kBitmapWidth = 12 * kCell;

// Precise single-shot Qt timers (a coarse timer may fire 5 % late).
class TQtTimers final : public ITimerSource {
public:
    ~TQtTimers() override {
        for (auto& entry : FTimers)
            delete entry.second;
    }

    int Start(int ms, std::function<void()> fire) override {
        // Ids count up from 1, so 0 never names a timer, and a press uses 0 to mean none is
        // pending.
        const int id = ++FNext;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        // The timer is the connection's context, so the slot goes with the timer; the entry is
        // forgotten before fire runs, so fire may start or cancel timers freely.
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, fire = std::move(fire)] {
            Forget(id);
            fire();
        });
        FTimers.emplace(id, timer);
        timer->start(ms);
        return id;
    }

    void Cancel(int id) override { Forget(id); }

private:
    // An id that has already fired or been cancelled is not found, and nothing happens.
    void Forget(int id) {
        const auto it = FTimers.find(id);
        if (it == FTimers.end())
            return;
        it->second->stop();
        it->second->deleteLater(); // may be inside its own signal
        FTimers.erase(it);
    }

    int FNext = 0;
    std::unordered_map<int, QTimer*> FTimers;
};

} // namespace

// FQtTimers is declared before FTimers, so it already exists when FTimers takes its pointer.
TSkinSB::TSkinSB() : FQtTimers(std::make_unique<TQtTimers>()), FTimers(FQtTimers.get()) {
    QImage picture;
    if (!picture.load(kBitmapResource, "BMP"))
        throw std::runtime_error("skin picture " + kBitmapResource.toStdString() +
                                 " is missing or unreadable");
    // Exactly 192 x 16 is required, twelve cells, because the painters read cells at fixed offsets
    // up to 176.
    if (picture.width() != kBitmapWidth || picture.height() != kCell)
        throw std::runtime_error("skin picture " + kBitmapResource.toStdString() +
                                 " is not 192 x 16 pixels");
    FBitmap = picture.convertToFormat(QImage::Format_RGB32);
}

TSkinSB::~TSkinSB() = default;

TSkinSB& GetSkinSB() {
    static std::unique_ptr<TSkinSB> instance;
    if (!instance)
        instance.reset(new TSkinSB); // a throwing constructor leaves the slot empty
    return *instance;
}

void TSkinSB::InitSkinSB(QAbstractScrollArea* view) {
    if (!view || TSkinnedView::Of(view))
        return;
    // The child's parent is the view, so it is destroyed along with the view when the view is
    // never unskinned.
    auto* skinned = new TSkinnedView(*this, view);
    skinned->Attach();
    qCDebug(lcSkinSB) << "skinned" << view->objectName();
}

void TSkinSB::UnInitSkinSB(QAbstractScrollArea* view) {
    TSkinnedView* skinned = view ? TSkinnedView::Of(view) : nullptr;
    if (!skinned)
        return;
    skinned->Detach();
    delete skinned;
    qCDebug(lcSkinSB) << "unskinned" << view->objectName();
}

void TSkinSB::DrawElem(QPainter& p, TBarPosCode code, const TRect& r, bool down) const {
    skinsb::DrawElem(p, FBitmap, code, r, down);
}

void TSkinSB::PaintBars(QPainter& p, const TBarWindow& w) const {
    skinsb::PaintBars(p, FBitmap, w);
}

const TSkinSBWndRec* TSkinSB::FindRec(const QAbstractScrollArea* view) const {
    const TSkinnedView* skinned = view ? TSkinnedView::Of(view) : nullptr;
    // The pointer lives inside the child and holds only while the view stays skinned.
    return skinned ? &skinned->Rec : nullptr;
}

void TSkinSB::SetTimerSource(ITimerSource* source) {
    // The skin never owns a source put in here; the caller keeps it alive while it is in use.
    FTimers = source ? source : FQtTimers.get();
}

} // namespace vendrix::skinsb
