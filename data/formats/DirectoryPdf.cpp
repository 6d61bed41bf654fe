#include "data/formats/DirectoryPdf.h"

#include "platform/Error.h"

#include <QIODevice>
#include <QLocale>

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

// Qt's PDF writer names each glyph by the character its font maps to it: the
// shaped forms of Arabic letters come out as presentation forms, and a glyph
// two characters share (Persian and Arabic-Indic digits) as the lower one, so
// that no viewer found a Persian name as typed. cairo writes the text that
// Pango shaped beside its glyphs (ToUnicode, and ActualText where a glyph
// stands for other letters), which is what search and copy read.

namespace phonebook::contacts {
namespace {

// A4 in points, and its 15 mm margins.
constexpr double kPageWidth = 595.2756;
constexpr double kPageHeight = 841.8898;
constexpr double kMargin = 15 / 25.4 * 72;

const char* const kFamilies = "Nazli,FreeFarsi,DejaVu Sans";

// The grid's own column titles, right to left, and their share of the width.
const char* const kTitles[4] = {"نام خانوادگي", "نام", "شماره تلفن", "آدرس"};
constexpr double kWidths[4] = {0.22, 0.18, 0.17, 0.43};

const QString kDirectoryTitle = QStringLiteral("دفترچه تلفن");

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Surface = std::unique_ptr<cairo_surface_t, Freer<cairo_surface_t, cairo_surface_destroy>>;
using Context = std::unique_ptr<cairo_t, Freer<cairo_t, cairo_destroy>>;
using Font = std::unique_ptr<PangoFontDescription, Freer<PangoFontDescription, pango_font_description_free>>;

void unrefLayout(PangoLayout* layout)
{
    g_object_unref(layout);
}
using Layout = std::unique_ptr<PangoLayout, Freer<PangoLayout, unrefLayout>>;

void unrefFontMap(PangoFontMap* map)
{
    g_object_unref(map);
}
using FontMap = std::unique_ptr<PangoFontMap, Freer<PangoFontMap, unrefFontMap>>;

cairo_status_t writeTo(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<QIODevice*>(closure);
    return out->write(reinterpret_cast<const char*>(data), qint64(length)) == qint64(length) ? CAIRO_STATUS_SUCCESS
                                                                                            : CAIRO_STATUS_WRITE_ERROR;
}

Font font(double points, bool bold = false)
{
    Font f(pango_font_description_from_string(kFamilies));
    pango_font_description_set_size(f.get(), int(points * PANGO_SCALE));
    pango_font_description_set_weight(f.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return f;
}

enum class Align { Right, Centre };

// Text set in one layout, reused for every cell: wrapped at `width` (none
// when 0), read in its own direction, and set at the right of its box (or
// in its middle), whatever that direction.
class Text {
public:
    // A font map of its own, let go with the directory: Pango's default one
    // lives as long as the thread, its fonts with it.
    explicit Text(cairo_t* cr) : cr_(cr), fonts_(pango_cairo_font_map_new())
    {
        PangoContext* context = pango_font_map_create_context(fonts_.get());
        pango_cairo_update_context(cr, context);
        layout_.reset(pango_layout_new(context));
        g_object_unref(context); // the layout holds it
        // The page is in points: a 10-point font is 10 units high.
        pango_cairo_context_set_resolution(context, 72);
        // Glyphs where the font puts them: rounded to whole points, as Pango
        // does for a screen, letters stood apart by up to half a point, and
        // a PDF reader took the gaps for spaces inside words.
        pango_context_set_round_glyph_positions(context, FALSE);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_layout_set_auto_dir(layout_.get(), FALSE);
        pango_layout_set_wrap(layout_.get(), PANGO_WRAP_WORD_CHAR);
    }

    // Lays `text` out; returns its height.
    double set(const QString& text, const PangoFontDescription* font, double width, Align align = Align::Right)
    {
        const QByteArray utf8 = text.toUtf8();
        PangoLayout* l = layout_.get();
        PangoContext* context = pango_layout_get_context(l);
        const PangoDirection direction = text.isRightToLeft() ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR;
        if (pango_context_get_base_dir(context) != direction) {
            pango_context_set_base_dir(context, direction);
            pango_layout_context_changed(l);
        }
        pango_layout_set_font_description(l, font);
        pango_layout_set_width(l, width > 0 ? pango_units_from_double(width) : -1);
        pango_layout_set_alignment(l, align == Align::Centre ? PANGO_ALIGN_CENTER : PANGO_ALIGN_RIGHT);
        pango_layout_set_text(l, utf8.constData(), int(utf8.size()));
        return height();
    }

    double height() const
    {
        int w = 0, h = 0;
        pango_layout_get_size(layout_.get(), &w, &h);
        return pango_units_to_double(h);
    }

    double width() const
    {
        int w = 0, h = 0;
        pango_layout_get_size(layout_.get(), &w, &h);
        return pango_units_to_double(w);
    }

    // Draws what was set last with its box's top left at x, y. Each run of
    // glyphs goes to cairo in the order it is seen, left to right, every
    // cluster with the letters it shows: as Pango draws them (a right-to-left
    // run in the order it is read, the pen going back), a PDF reader put
    // spaces inside Persian words.
    void draw(double x, double y)
    {
        PangoLayoutIter* iter = pango_layout_get_iter(layout_.get());
        const char* text = pango_layout_get_text(layout_.get());
        do {
            PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
            if (!run)
                continue; // a line's end
            PangoRectangle logical;
            pango_layout_iter_get_run_extents(iter, nullptr, &logical);
            const double baseline = y + pango_units_to_double(pango_layout_iter_get_baseline(iter));
            drawRun(run, text + run->item->offset, x + pango_units_to_double(logical.x), baseline);
        } while (pango_layout_iter_next_run(iter));
        pango_layout_iter_free(iter);
    }

private:
    void drawRun(const PangoGlyphItem* run, const char* text, double x, double baseline)
    {
        const PangoGlyphString* shaped = run->glyphs;
        const int length = run->item->length;
        glyphs_.clear();
        clusters_.clear();
        bytes_.clear();
        double at = x;
        for (int i = 0; i < shaped->num_glyphs;) {
            // One cluster: the glyphs that share its first letter.
            const int start = shaped->log_clusters[i];
            int end = length;
            for (int k = 0; k < shaped->num_glyphs; ++k)
                if (shaped->log_clusters[k] > start)
                    end = std::min(end, shaped->log_clusters[k]);
            int count = 0;
            for (; i < shaped->num_glyphs && shaped->log_clusters[i] == start; ++i) {
                const PangoGlyphInfo& glyph = shaped->glyphs[i];
                if (glyph.glyph != PANGO_GLYPH_EMPTY && !(glyph.glyph & PANGO_GLYPH_UNKNOWN_FLAG)) {
                    glyphs_.push_back({glyph.glyph, at + pango_units_to_double(glyph.geometry.x_offset),
                                       baseline + pango_units_to_double(glyph.geometry.y_offset)});
                    ++count;
                }
                at += pango_units_to_double(glyph.geometry.width);
            }
            if (count == 0 && end == start)
                continue;
            bytes_.append(text + start, end - start);
            clusters_.push_back({end - start, count});
        }
        if (glyphs_.empty())
            return;
        cairo_set_scaled_font(cr_, pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font)));
        cairo_show_text_glyphs(cr_, bytes_.constData(), int(bytes_.size()), glyphs_.data(), int(glyphs_.size()),
                               clusters_.data(), int(clusters_.size()), cairo_text_cluster_flags_t(0));
    }

    std::vector<cairo_glyph_t> glyphs_;
    std::vector<cairo_text_cluster_t> clusters_;
    QByteArray bytes_;
    cairo_t* cr_;
    FontMap fonts_;
    Layout layout_;
};

void line(cairo_t* cr, double x0, double x1, double y, double width, double grey)
{
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x0, y);
    cairo_line_to(cr, x1, y);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
}

} // namespace

void writeDirectoryPdf(const std::vector<DirectoryRow>& rows, QIODevice& out, const std::function<void(qint64, qint64)>& progress)
{
    Surface surface(cairo_pdf_surface_create_for_stream(writeTo, &out, kPageWidth, kPageHeight));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw platform::Error(QStringLiteral("the directory could not be started"));
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, kDirectoryTitle.toUtf8().constData());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "phonebook-db");
    Context context(cairo_create(surface.get()));
    cairo_t* const cr = context.get();
    Text text(cr);

    const double left = kMargin, right = kPageWidth - kMargin, top = kMargin, bottomEdge = kPageHeight - kMargin;
    const double pageWidth = right - left;
    const Font body = font(10), bold = font(10, true), heading = font(15, true), small = font(9);
    const double bodyHeight = text.set(QStringLiteral("آ"), body.get(), 0);
    const double headingLine = text.set(QStringLiteral("آ"), heading.get(), 0);
    const double smallHeight = text.set(QStringLiteral("آ"), small.get(), 0);
    const double gap = bodyHeight * 0.25;
    const double bottom = bottomEdge - smallHeight * 2;

    // Each column's edges, right to left.
    double lefts[4], rights[4];
    double edge = right;
    for (int i = 0; i < 4; ++i) {
        rights[i] = edge;
        edge -= pageWidth * kWidths[i];
        lefts[i] = edge;
    }
    const auto cellWidth = [&](int c) { return rights[c] - lefts[c] - 2 * gap; };
    const auto texts = [](const DirectoryRow& row) {
        return std::array<const QString*, 4>{&row.family, &row.name, &row.num, &row.add};
    };
    const double headerHeight = bodyHeight + gap * 2;
    const double titleHeight = headingLine * 1.5;
    const double headingHeight = headingLine + gap;

    // Laid out first, so that every page can say how many there are.
    struct Placed {
        int page;
        double top;
        double height;
        bool heading;
        size_t row;
    };
    std::vector<Placed> placed;
    placed.reserve(rows.size() + rows.size() / 8);
    int pages = 1;
    double y = top + titleHeight + headerHeight;
    const double tallest = bottom - top - headerHeight - headingHeight;
    const QString* current = nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
        double h = bodyHeight;
        const auto cells = texts(rows[i]);
        for (int c = 0; c < 4; ++c)
            if (!cells[size_t(c)]->isEmpty())
                h = std::max(h, text.set(*cells[size_t(c)], body.get(), cellWidth(c)));
        h = std::min(h + gap, tallest);
        const bool newHeading = !current || rows[i].heading != *current;
        if (y + h + (newHeading ? headingHeight : 0) > bottom) {
            ++pages;
            y = top + headerHeight;
        }
        if (newHeading) {
            placed.push_back({pages, y, headingHeight, true, i});
            y += headingHeight;
            current = &rows[i].heading;
        }
        placed.push_back({pages, y, h, false, i});
        y += h;
    }

    const QLocale persian(QLocale::Persian, QLocale::Iran);
    const auto drawFrame = [&](int number) {
        double at = top;
        if (number == 1) {
            text.set(kDirectoryTitle, heading.get(), pageWidth, Align::Centre);
            text.draw(left, at);
            at += titleHeight;
        }
        for (int c = 0; c < 4; ++c) {
            const double h = text.set(QString::fromUtf8(kTitles[c]), bold.get(), cellWidth(c));
            text.draw(lefts[c] + gap, at + gap + (bodyHeight - h) / 2);
        }
        line(cr, left, right, at + headerHeight - gap / 2, 0.72, 0);
        text.set(QStringLiteral("صفحه %1 از %2").arg(persian.toString(number), persian.toString(pages)), small.get(),
                 pageWidth, Align::Centre);
        text.draw(left, bottomEdge - smallHeight);
    };

    int onPage = 1;
    drawFrame(1);
    qint64 done = 0;
    for (const Placed& p : placed) {
        if (p.page != onPage) {
            cairo_show_page(cr);
            onPage = p.page;
            drawFrame(onPage);
        }
        const DirectoryRow& row = rows[p.row];
        if (p.heading) {
            const double h = text.set(row.heading, heading.get(), pageWidth - gap);
            text.draw(left, p.top + p.height - h);
            line(cr, left, right, p.top + p.height, 0.48, 0.63);
            continue;
        }
        const auto cells = texts(row);
        for (int c = 0; c < 4; ++c) {
            if (cells[size_t(c)]->isEmpty())
                continue;
            text.set(*cells[size_t(c)], body.get(), cellWidth(c));
            text.draw(lefts[c] + gap, p.top + gap / 2);
        }
        ++done;
        if (progress && (done & 255) == 0)
            progress(done, qint64(rows.size()));
    }
    cairo_show_page(cr);
    context.reset();
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw platform::Error(QStringLiteral("the directory could not be written (%1)")
                                  .arg(QString::fromUtf8(cairo_status_to_string(cairo_surface_status(surface.get())))));
    if (progress)
        progress(qint64(rows.size()), qint64(rows.size()));
}

} // namespace phonebook::contacts
