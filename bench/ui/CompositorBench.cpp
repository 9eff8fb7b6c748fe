// The window compositor's frame costs, each beside a reference measured in the same run:
// - a full-window GL view updating every frame, against the same frame painted on the CPU with the
//   GL view's pixels read back (what the window did before it composited);
// - a frame in which one view of a busy screen moves, against one full-window texture draw;
// - a slider change to the new (filtered) preview on screen at 1170 x 2532, against a texture copy
//   of that size;
// - the first frame at a new size of a window going round the desktop's sizes, its full-window GL view
//   drawn at the frame's scale (as a window follows its device pixel ratio) against twice it.
// A frame is timed to the GPU's end (glFinish), as a GL surface would present it; reading the frame
// back for a Qt window on the CPU is counted apart.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/gl/Context.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/GLView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"

namespace {

const base::Rect kPhone(0, 0, 390, 844);

void ensureApplication(double scale) {
    if (!QApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_ui";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, scale);
}

// A GL view that only clears, to a shade that changes every frame.
class ClearingView : public ui::GLView {
public:
    using GLView::GLView;
    int frame = 0;

protected:
    void drawInRect(const base::Rect&) override {
        glClearColor(static_cast<float>(frame % 256) / 255.f, 0.3f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

// A preview: a photo texture drawn through an exposure "filter" (one shader pass).
class PreviewView : public ui::GLView {
public:
    using GLView::GLView;
    float exposure = 0;

protected:
    void drawInRect(const base::Rect&) override {
        if (!program_) setUp();
        glUseProgram(program_);
        glUniform1f(glGetUniformLocation(program_, "uExposure"), exposure);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, photo_);
        static const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

private:
    void setUp() {
        const char* vertex =
            "attribute vec2 p; varying highp vec2 t; void main() { t = p * 0.5 + 0.5; gl_Position = vec4(p, "
            "0, 1); }";
        const char* fragment =
            "precision highp float; varying highp vec2 t; uniform sampler2D s; uniform float uExposure;"
            "void main() { vec4 c = texture2D(s, t); gl_FragColor = vec4(c.rgb * exp2(uExposure), c.a); }";
        auto compile = [](GLenum kind, const char* source) {
            GLuint shader = glCreateShader(kind);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            return shader;
        };
        program_ = glCreateProgram();
        glAttachShader(program_, compile(GL_VERTEX_SHADER, vertex));
        glAttachShader(program_, compile(GL_FRAGMENT_SHADER, fragment));
        glBindAttribLocation(program_, 0, "p");
        glLinkProgram(program_);
        QImage photo(static_cast<int>(drawableWidth()), static_cast<int>(drawableHeight()),
                     QImage::Format_RGBA8888_Premultiplied);
        QPainter painter(&photo);
        QLinearGradient gradient(0, 0, photo.width(), photo.height());
        gradient.setColorAt(0, QColor(40, 60, 120));
        gradient.setColorAt(1, QColor(230, 160, 90));
        painter.fillRect(photo.rect(), gradient);
        painter.end();
        glGenTextures(1, &photo_);
        glBindTexture(GL_TEXTURE_2D, photo_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, photo.width(), photo.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     photo.constBits());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    GLuint program_ = 0;
    GLuint photo_ = 0;
};

std::shared_ptr<gl::Context> applicationContext() {
    static auto context = gl::Context::create(ui::Compositor::applicationShareGroup());
    return context;
}

// A full-window GL view at `scale` in a window of its own.
struct GLScreen {
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(kPhone);
    std::shared_ptr<ClearingView> view = std::make_shared<ClearingView>(kPhone);
    explicit GLScreen(double scale) {
        window->makeKeyAndVisible();
        window->addSubview(view);
        view->setContext(applicationContext());
        view->setContentScaleFactor(scale);
    }
};

void BM_FullWindowGLViewFrame(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    ensureApplication(scale);
    ui::Compositor* compositor = ui::Compositor::main();
    if (!compositor) return state.SkipWithError("no OpenGL ES");
    GLScreen screen(scale);
    for (auto _ : state) {
        ++screen.view->frame;
        screen.view->display();
        compositor->composite(*screen.window, scale);
        compositor->finish();
    }
}
BENCHMARK(BM_FullWindowGLViewFrame)->Arg(2)->Arg(3)->Iterations(60)->Unit(benchmark::kMillisecond);

// The same frame read back once for a Qt window (the desktop's CPU-side present).
void BM_FullWindowGLViewFrameReadBack(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    ensureApplication(scale);
    ui::Compositor* compositor = ui::Compositor::main();
    if (!compositor) return state.SkipWithError("no OpenGL ES");
    GLScreen screen(scale);
    QImage pixels;
    for (auto _ : state) {
        ++screen.view->frame;
        screen.view->display();
        compositor->composite(*screen.window, scale);
        compositor->readFrameInto(pixels);
        benchmark::DoNotOptimize(pixels);
    }
}
BENCHMARK(BM_FullWindowGLViewFrameReadBack)->Arg(2)->Arg(3)->Iterations(60)->Unit(benchmark::kMillisecond);

// The first frame at a new size: the window resized round phone, pad width, landscape and narrow, its
// GL view drawn again at the new size under a bar of labels and the frame composited at scale 1 to the
// GPU's end. The view's drawable and the window's frame keep their textures across the sizes (a new one
// per size had a software renderer clear its memory in the frame); the argument is the view's scale.
void BM_FirstFrameAtANewSize(benchmark::State& state) {
    const double viewScale = static_cast<double>(state.range(0));
    ensureApplication(2);
    ui::Compositor* compositor = ui::Compositor::main();
    if (!compositor) return state.SkipWithError("no OpenGL ES");
    GLScreen screen(viewScale);
    screen.view->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    auto bar = std::make_shared<ui::View>(base::Rect(0, 0, kPhone.width(), 44));
    bar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    bar->setBackgroundColor(ui::Color(0.1, 0.1, 0.1, 0.9));
    for (int i = 0; i < 6; ++i) {
        auto label = std::make_shared<ui::Label>(base::Rect(8 + 60 * i, 10, 56, 24));
        label->setText("Item " + std::to_string(i));
        bar->addSubview(label);
    }
    screen.window->addSubview(bar);
    const base::Size sizes[] = {{1200, 900}, {844, 390}, {300, 500}, {390, 844}};
    compositor->composite(*screen.window, 1);
    std::size_t turn = 0;
    for (auto _ : state) {
        ui::resizeFromDesktop(*screen.window, sizes[turn++ % std::size(sizes)]);
        screen.window->layoutIfNeeded();
        ++screen.view->frame;
        compositor->composite(*screen.window, 1);
        compositor->finish();
    }
}
BENCHMARK(BM_FirstFrameAtANewSize)->Arg(1)->Arg(2)->Iterations(40)->Unit(benchmark::kMillisecond);

// The frame after the window is resized, turning between portrait and landscape (argument 1: its
// vertical size class changes each time) or keeping its shape (0: the same size class), over a screen
// of 80 labels and a panel that stay where they are. A size-class change paints again only what follows
// the size class, so both cost about the same.
void BM_FrameAfterASizeClassChange(benchmark::State& state) {
    const bool turns = state.range(0) != 0;
    ensureApplication(2);
    ui::Compositor* compositor = ui::Compositor::main();
    if (!compositor) return state.SkipWithError("no OpenGL ES");
    auto window = std::make_shared<ui::Window>(base::Rect(0, 0, 600, 640));
    window->makeKeyAndVisible();
    for (int i = 0; i < 80; ++i) {
        auto label = std::make_shared<ui::Label>(base::Rect(8 + 150 * (i % 4), 8 + 28 * (i / 4), 140, 24));
        label->setText("Label number " + std::to_string(i));
        label->setBackgroundColor(ui::Color(0.2, 0.2, 0.25, 0.9));
        window->addSubview(label);
    }
    const base::Size sizes[] = {{600, 640}, turns ? base::Size{640, 600} : base::Size{620, 640}};
    compositor->composite(*window, 2);
    compositor->finish();
    std::size_t turn = 0;
    long painted = 0;
    for (auto _ : state) {
        window->transitionToSize(sizes[++turn % 2]);
        window->layoutIfNeeded();
        compositor->composite(*window, 2);
        compositor->finish();
        painted += compositor->statistics().layersPainted;
    }
    state.counters["layersPainted"] = benchmark::Counter(double(painted), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FrameAfterASizeClassChange)->Arg(0)->Arg(1)->Iterations(40)->Unit(benchmark::kMillisecond);

// Reference: the frame as the window painted it before, on the CPU with the GL view's pixels read
// back and flipped.
void BM_FullWindowGLViewFramePainted(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    ensureApplication(scale);
    if (!ui::Compositor::main()) return state.SkipWithError("no OpenGL ES");
    GLScreen screen(scale);
    for (auto _ : state) {
        ++screen.view->frame;
        screen.view->display();
        ui::Image frame = screen.window->snapshotImage(scale);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_FullWindowGLViewFramePainted)->Arg(2)->Arg(3)->Iterations(30)->Unit(benchmark::kMillisecond);

// A busy screen: a photo-like backdrop, rows of labelled cards with corners, borders and shadows.
std::shared_ptr<ui::Window> busyScreen(std::shared_ptr<ui::View>& moving) {
    auto window = std::make_shared<ui::Window>(kPhone);
    window->makeKeyAndVisible();
    auto backdrop = std::make_shared<ui::View>(kPhone);
    backdrop->setBackgroundColor(ui::Color(0.12, 0.13, 0.15));
    window->addSubview(backdrop);
    for (int i = 0; i < 24; ++i) {
        auto card = std::make_shared<ui::View>(base::Rect(12 + (i % 2) * 187, 20 + (i / 2) * 68, 179, 60));
        card->setBackgroundColor(ui::Color::fromHSB(i / 24.0, 0.5, 0.7));
        card->layer().setCornerRadius(10);
        card->layer().setBorderWidth(1);
        card->layer().setBorderColor(ui::Color::white(1, 0.4));
        card->layer().setShadowOpacity(0.4);
        card->layer().setShadowRadius(4);
        auto label = std::make_shared<ui::Label>(base::Rect(10, 10, 159, 40));
        label->setText("Card " + std::to_string(i));
        label->setTextColor(ui::Color::white());
        card->addSubview(label);
        backdrop->addSubview(card);
        if (i == 7) moving = card;
    }
    return window;
}

void BM_OneViewMovesFrame(benchmark::State& state) {
    ensureApplication(2);
    ui::Compositor* compositor = ui::Compositor::main();
    if (!compositor) return state.SkipWithError("no OpenGL ES");
    std::shared_ptr<ui::View> moving;
    auto window = busyScreen(moving);
    compositor->composite(*window, 2);
    int step = 0;
    long painted = 0;
    double redrawn = 0;
    long quads = 0;
    for (auto _ : state) {
        ++step;
        moving->setCenter({100.0 + step % 200, 300.0 + step % 90});
        compositor->composite(*window, 2);
        compositor->finish();
        painted += compositor->statistics().layersPainted;
        quads += compositor->statistics().quadsDrawn;
        redrawn += static_cast<double>(compositor->statistics().pixelsRedrawn) /
                   (kPhone.width() * kPhone.height() * 4);
    }
    state.counters["layers_painted_per_frame"] = static_cast<double>(painted) / std::max<long>(1, step);
    state.counters["frame_part_redrawn"] = redrawn / std::max(1, step);
    state.counters["quads_per_frame"] = static_cast<double>(quads) / std::max(1, step);
}
BENCHMARK(BM_OneViewMovesFrame)->Iterations(120)->Unit(benchmark::kMillisecond);

// Reference: one full-window texture drawn into the frame (a window holding one full-window layer).
// Two such windows take turns, so that each frame is drawn whole (an unchanged frame is kept).
void BM_FullWindowTextureDraw(benchmark::State& state) {
    ensureApplication(2);
    ui::Compositor* compositor = ui::Compositor::main();
    if (!compositor) return state.SkipWithError("no OpenGL ES");
    std::shared_ptr<ui::Window> windows[2];
    for (auto& window : windows) {
        window = std::make_shared<ui::Window>(kPhone);
        window->setBackgroundColor(std::nullopt);
        window->makeKeyAndVisible();
        auto sheet = std::make_shared<ui::View>(kPhone);
        sheet->setBackgroundColor(ui::Color(0.2, 0.4, 0.6));
        window->addSubview(sheet);
        compositor->composite(*window, 2);
    }
    int step = 0;
    for (auto _ : state) {
        compositor->composite(*windows[++step % 2], 2);
        compositor->finish();
    }
}
BENCHMARK(BM_FullWindowTextureDraw)->Iterations(120)->Unit(benchmark::kMillisecond);

// A slider over a full-window filtered preview at scale 3 (1170 x 2532): each change sets the
// exposure, and the frame shows the preview rendered with it.
void BM_SliderChangeToPreviewOnScreen(benchmark::State& state) {
    ensureApplication(3);
    ui::Compositor* compositor = ui::Compositor::main();
    if (!compositor) return state.SkipWithError("no OpenGL ES");
    auto window = std::make_shared<ui::Window>(kPhone);
    window->makeKeyAndVisible();
    auto preview = std::make_shared<PreviewView>(kPhone);
    window->addSubview(preview);
    preview->setContext(applicationContext());
    preview->setContentScaleFactor(3);
    auto slider = std::make_shared<ui::Slider>();
    slider->setFrame(base::Rect(20, 760, 350, 31));
    slider->setMinimumValue(-1);
    slider->setMaximumValue(1);
    window->addSubview(slider);
    compositor->composite(*window, 3);
    int step = 0;
    for (auto _ : state) {
        ++step;
        slider->setValue(std::sin(step * 0.1));
        preview->exposure = static_cast<float>(slider->value());
        preview->setNeedsDisplay();
        compositor->composite(*window, 3);
        compositor->finish();
    }
}
BENCHMARK(BM_SliderChangeToPreviewOnScreen)->Iterations(60)->Unit(benchmark::kMillisecond);

// The preview's own render per change, without the frame: what the slider costs before the compositor
// shows it (the difference to the benchmark above is the compositor's share).
void BM_SliderPreviewRenderAlone(benchmark::State& state) {
    ensureApplication(3);
    ui::Compositor* compositor = ui::Compositor::main();
    if (!compositor) return state.SkipWithError("no OpenGL ES");
    auto window = std::make_shared<ui::Window>(kPhone);
    window->makeKeyAndVisible();
    auto preview = std::make_shared<PreviewView>(kPhone);
    window->addSubview(preview);
    preview->setContext(applicationContext());
    preview->setContentScaleFactor(3);
    compositor->composite(*window, 3);
    int step = 0;
    for (auto _ : state) {
        ++step;
        preview->exposure = static_cast<float>(std::sin(step * 0.1));
        preview->display();
        gl::ScopedCurrent current(applicationContext().get());
        glFinish();
    }
}
BENCHMARK(BM_SliderPreviewRenderAlone)->Iterations(60)->Unit(benchmark::kMillisecond);

// Reference: a texture copy of 1170 x 2532 (drawn into a frame buffer of that size).
void BM_TextureCopy1170x2532(benchmark::State& state) {
    ensureApplication(3);
    auto context = applicationContext();
    if (!context) return state.SkipWithError("no OpenGL ES");
    gl::ScopedCurrent current(context.get());
    const int width = 1170, height = 2532;
    GLuint textures[2], framebuffers[2];
    glGenTextures(2, textures);
    glGenFramebuffers(2, framebuffers);
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
        glClearColor(0.1f * i, 0.5f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
    for (auto _ : state) {
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glFinish();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, framebuffers);
    glDeleteTextures(2, textures);
}
BENCHMARK(BM_TextureCopy1170x2532)->Iterations(120)->Unit(benchmark::kMillisecond);

}  // namespace
