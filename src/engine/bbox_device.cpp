/*
 * Runs a page through a MuPDF device that paints nothing and notes where each painting operation
 * would land. drawing_boxes sets up the log, the page and the device. MuPDF then calls the
 * device's callbacks: the fill and stroke ones go through record, the clip ones through push_clip.
 * All of them share one BoxLog, whose clip stack and hidden counter must follow MuPDF's nested
 * begin, end and pop calls. Bounds arrive already in the output coordinates, because the matrix
 * given to the page run includes that mapping.
 */
#include "engine/bbox_device.h"

#include <new>

namespace brevant::engine {
namespace {

// What the device records into; owned by drawing_boxes, reached through a
// plain pointer because the device itself is calloc'd by MuPDF.
struct BoxLog {
  std::vector<DrawBox>* out = nullptr;
  std::vector<fz_rect> clips;  // current clip bounds, innermost last
  int hidden = 0;              // depth inside soft masks and tiles
  bool failed = false;         // out of memory while recording
};

// super must stay the first member: MuPDF is given its address, and log_of casts that address back
// to the whole struct.
struct BoxDevice {
  fz_device super;
  BoxLog* log;
};

BoxLog& log_of(fz_device* dev) { return *reinterpret_cast<BoxDevice*>(dev)->log; }

fz_rect current_clip(const BoxLog& log) {
  // Each stored clip is already cut by the ones outside it, so the innermost alone is enough. With
  // no clip, the infinite rectangle leaves bounds as they are.
  return log.clips.empty() ? fz_infinite_rect : log.clips.back();
}

void record(fz_device* dev, const char* kind, fz_rect r) noexcept {
  BoxLog& log = log_of(dev);
  if (log.hidden) return;
  r = fz_intersect_rect(r, current_clip(log));
  try {
    // Bounds that miss the clip come out inverted (0 to 10 cut by 20 to 30 gives x0 = 20, x1 =
    // 10). They are logged as zeros, so the operation keeps its place in the order.
    if (fz_is_empty_rect(r))
      log.out->push_back(DrawBox{kind, Rect{0, 0, 0, 0}});
    else
      log.out->push_back(DrawBox{kind, Rect{r.x0, r.y0, r.x1, r.y1}});
  } catch (...) {
    // The callers are MuPDF's C frames, which a C++ exception must not cross; drawing_boxes throws
    // once the run is over.
    log.failed = true;
  }
}

void push_clip(fz_device* dev, fz_rect r) noexcept {
  BoxLog& log = log_of(dev);
  r = fz_intersect_rect(r, current_clip(log));
  try {
    log.clips.push_back(r);
  } catch (...) {
    log.failed = true;
  }
}

// PDF images fill the unit square, so the matrix alone places them: scale 200 by 100 with offset
// (50, 60) gives (50, 60) to (250, 160).
fz_rect image_box(fz_matrix ctm) { return fz_transform_rect(fz_unit_rect, ctm); }

void fill_path(fz_context* c, fz_device* dev, const fz_path* path, int, fz_matrix ctm,
               fz_colorspace*, const float*, float, fz_color_params) {
  record(dev, "fill-path", fz_bound_path(c, path, nullptr, ctm));
}
void stroke_path(fz_context* c, fz_device* dev, const fz_path* path, const fz_stroke_state* st,
                 fz_matrix ctm, fz_colorspace*, const float*, float, fz_color_params) {
  // Passing the stroke state widens the bounds by the line; the fills pass null and get the bare
  // outline.
  record(dev, "stroke-path", fz_bound_path(c, path, st, ctm));
}
void clip_path(fz_context* c, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_rect) {
  push_clip(dev, fz_bound_path(c, path, nullptr, ctm));
}
void clip_stroke_path(fz_context* c, fz_device* dev, const fz_path* path,
                      const fz_stroke_state* st, fz_matrix ctm, fz_rect) {
  push_clip(dev, fz_bound_path(c, path, st, ctm));
}
void fill_text(fz_context* c, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*,
               const float*, float, fz_color_params) {
  record(dev, "fill-text", fz_bound_text(c, text, nullptr, ctm));
}
void stroke_text(fz_context* c, fz_device* dev, const fz_text* text, const fz_stroke_state* st,
                 fz_matrix ctm, fz_colorspace*, const float*, float, fz_color_params) {
  record(dev, "stroke-text", fz_bound_text(c, text, st, ctm));
}
void clip_text(fz_context* c, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect) {
  push_clip(dev, fz_bound_text(c, text, nullptr, ctm));
}
void clip_stroke_text(fz_context* c, fz_device* dev, const fz_text* text,
                      const fz_stroke_state* st, fz_matrix ctm, fz_rect) {
  push_clip(dev, fz_bound_text(c, text, st, ctm));
}
void fill_shade(fz_context* c, fz_device* dev, fz_shade* shade, fz_matrix ctm, float,
                fz_color_params) {
  record(dev, "fill-shade", fz_bound_shade(c, shade, ctm));
}
void fill_image(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, float, fz_color_params) {
  record(dev, "fill-image", image_box(ctm));
}
void fill_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, fz_colorspace*,
                     const float*, float, fz_color_params) {
  record(dev, "fill-imgmask", image_box(ctm));
}
void clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, fz_rect) {
  push_clip(dev, image_box(ctm));
}
void pop_clip(fz_context*, fz_device* dev) {
  BoxLog& log = log_of(dev);
  // A push that ran out of memory leaves its pop without a partner, hence the check.
  if (!log.clips.empty()) log.clips.pop_back();
}
// A soft mask is drawn into the mask, not onto the page; the clip it makes
// (up to its pop_clip) is bounded by its area.
void begin_mask(fz_context*, fz_device* dev, fz_rect area, int, fz_colorspace*, const float*,
                fz_color_params) {
  // Pushed even while hidden, since the matching pop_clip takes an entry off regardless.
  push_clip(dev, area);
  log_of(dev).hidden++;
}
void end_mask(fz_context*, fz_device* dev) {
  BoxLog& log = log_of(dev);
  // A counter, not a flag: when a mask inside a tile ends, it goes from 2 to 1 and the rest of the
  // cell stays hidden.
  if (log.hidden) log.hidden--;
}
// A tiled pattern fills the clip in force (the shape it paints); the cell's
// own operations are in pattern space and are not recorded one by one.
int begin_tile(fz_context*, fz_device* dev, fz_rect area, fz_rect, float, float, fz_matrix ctm,
               int) {
  BoxLog& log = log_of(dev);
  // Must come before the increment, or record would drop the tile's own entry.
  record(dev, "fill-tile", current_clip(log));
  log.hidden++;
  // Zero tells MuPDF the tile is not cached, so it goes on to run the cell.
  return 0;
}
void end_tile(fz_context*, fz_device* dev) {
  BoxLog& log = log_of(dev);
  if (log.hidden) log.hidden--;
}

fz_device* new_box_device(fz_context* c, BoxLog* log) {
  // The memory comes zeroed, and MuPDF skips callbacks left null; invisible text therefore leaves
  // no entry.
  BoxDevice* dev = reinterpret_cast<BoxDevice*>(fz_new_device_of_size(c, sizeof(BoxDevice)));
  dev->log = log;
  dev->super.fill_path = fill_path;
  dev->super.stroke_path = stroke_path;
  dev->super.clip_path = clip_path;
  dev->super.clip_stroke_path = clip_stroke_path;
  dev->super.fill_text = fill_text;
  dev->super.stroke_text = stroke_text;
  dev->super.clip_text = clip_text;
  dev->super.clip_stroke_text = clip_stroke_text;
  dev->super.fill_shade = fill_shade;
  dev->super.fill_image = fill_image;
  dev->super.fill_image_mask = fill_image_mask;
  dev->super.clip_image_mask = clip_image_mask;
  dev->super.pop_clip = pop_clip;
  dev->super.begin_mask = begin_mask;
  dev->super.end_mask = end_mask;
  dev->super.begin_tile = begin_tile;
  dev->super.end_tile = end_tile;
  return &dev->super;
}

}  // namespace

std::vector<DrawBox> drawing_boxes(const Document& doc, int index) {
  pdf_document* d = doc.raw();
  std::vector<DrawBox> out;
  BoxLog log;
  log.out = &out;
  BoxLog* logp = &log;
  // Declared outside the lambda because a MuPDF error jumps past its frames without running
  // destructors. The device is released before the page, and both before the log.
  PageHandle page;
  DeviceHandle dev;
  guarded([&] {
    fz_context* c = ctx();
    page.reset(reinterpret_cast<fz_page*>(pdf_load_page(c, d, index)));
    pdf_page* p = reinterpret_cast<pdf_page*>(page.get());
    // The page's own transform maps it to the rotated view; undo it and
    // map the visible area to a top-left origin with rotation 0.
    fz_rect box;
    fz_matrix page_ctm;
    pdf_page_transform(c, p, &box, &page_ctm);
    // For a box from (10, 20) to (310, 420), this sends (10, 420) to (0, 0) and (310, 20) to (300,
    // 400).
    fz_matrix upright = fz_make_matrix(1, 0, 0, -1, -box.x0, box.y1);
    // MuPDF applies the page transform ahead of this matrix, so the inverse cancels it and only
    // upright remains.
    fz_matrix ctm = fz_concat(fz_invert_matrix(page_ctm), upright);
    dev.reset(new_box_device(c, logp));
    pdf_run_page_contents(c, p, dev.get(), ctm, nullptr);
    fz_close_device(c, dev.get());
  });
  // A log with gaps is never returned as if it were complete.
  if (log.failed) throw std::bad_alloc();
  return out;
}

}  // namespace brevant::engine
