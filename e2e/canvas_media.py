"""The canvas in the real window puts off building a video's controls until the video comes near the view: the
first paint of a page with many videos does not wait for them, and each video gets its controls back once it is
near what the frame shows."""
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
            # The canvas scrolls a new element into view: the selected one, or else the last added, which here
            # would bring the low video near at once.
            "st.select([top]);"
            "return {top, low};")
        has = "const v = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]'); return !!v && "
        wait_in_frame(s, "return document.documentElement.scrollHeight > 4000")
        # The video in view has its controls; the one far below waits for them, and its box is already there.
        wait_in_frame(s, has + "v.hasAttribute('controls') && !v.hasAttribute('data-mx-controls')", ids["top"])
        low = in_frame(s, has + "[v.hasAttribute('controls'), v.hasAttribute('data-mx-controls'), v.getBoundingClientRect().height > 0]",
                       ids["low"])
        assert low == [False, True, True], low
        in_frame(s, "window.scrollTo(0, document.documentElement.scrollHeight)")
        wait_in_frame(s, has + "v.hasAttribute('controls') && !v.hasAttribute('data-mx-controls')", ids["low"])
    finally:
        s.close()
