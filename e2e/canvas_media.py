"""The canvas in the real window puts off building a video's controls until the video comes near the view, and
loading a video far from it until the frame has painted: the first paint of a page with many videos does not wait
for them, each video gets its source back at once or right after that paint, and its controls once it is near
what the frame shows."""
from canvas import STORE, canvas_ready, in_frame, wait_in_frame

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


@test
def a_video_gets_its_controls_back_as_it_comes_into_view(h):
    s, _ = h.session()
    try:
        canvas_ready(s)
        ids = s.run(
            f"const st = {STORE}; const root = st.tree.root;"
            "const top = st.insertElement(root, 'video', 0);"
            "const tall = st.insertElement(root, 'section', 1);"
            "st.setStyle(tall, {'height': '4000px'});"
            "const low = st.insertElement(root, 'video', 2);"
            # A third far below with a source of its own (a failed source keeps a video's controls off for good).
            "const far = st.insertElement(root, 'video', 3); st.setProps(far, {src: 'assets/far.mp4'});"
            # The canvas scrolls a new element into view: the selected one, or else the last added, which here
            # would bring the low video near at once.
            "st.select([top]);"
            "return {top, low, far};")
        has = "const v = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]'); return !!v && "
        wait_in_frame(s, "return document.documentElement.scrollHeight > 4000")
        # The video in view has its controls; the one far below waits for them, and its box is already there.
        # The one with a source far below has it back once the frame has painted, without being scrolled to.
        wait_in_frame(s, has + "v.hasAttribute('controls') && !v.hasAttribute('data-mx-controls')", ids["top"])
        wait_in_frame(s, has + "v.getAttribute('src') === 'assets/far.mp4' && !v.hasAttribute('data-mx-src')"
                      " && window.scrollY < 1000", ids["far"])
        low = in_frame(s, has + "[v.hasAttribute('controls'), v.hasAttribute('data-mx-controls'), v.getBoundingClientRect().height > 0]",
                       ids["low"])
        assert low == [False, True, True], low
        in_frame(s, "window.scrollTo(0, document.documentElement.scrollHeight)")
        wait_in_frame(s, has + "v.hasAttribute('controls') && !v.hasAttribute('data-mx-controls')", ids["low"])
    finally:
        s.close()
