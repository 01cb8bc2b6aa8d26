"""A site of several pages that survives closing and reopening: a person adds a page, renames it, gives it a
route, adds another (the sequence that once gave two pages one file name), duplicates, reorders and deletes
pages, adds an element and a design token, then closes the window and opens it again on the same data folder.
Every page, name, route, token and element is there, the footer never reported a failed save, and the site
record on disk passes the host's checks (the host wrote it)."""
import json
import os
import time

from user import STORE, canvas_ready, click, footer, on_screen, click_at, press, shot, type_text, wait


def mark(s, css, text):
    """Tags the first element matching `css` whose text is `text`, so the pointer can be moved onto it."""
    wait(s, "const hit = [...document.querySelectorAll(arguments[0])].find("
            "el => el.textContent.trim() === arguments[1] && el.getClientRects().length > 0);"
            "if (!hit) return false; document.querySelectorAll('[data-journey]').forEach(el => el.removeAttribute("
            "'data-journey')); hit.setAttribute('data-journey', '1'); return true;", css, text)
    return "[data-journey='1']"


def click_text(h, s, css, text):
    click(h, s, mark(s, css, text))


def page_menu(h, s, name, item):
    """Opens the page's menu in the page bar with the pointer and chooses the item."""
    # A menu that stays open after its last action (it shows a refusal there) is not toggled shut.
    if not s.run("return !!document.querySelector(`.page-menu[aria-label='Actions for page ${arguments[0]}']`)", name):
        click(h, s, f"button.page-menu-button[aria-label='Actions for page {name}']")
    click_text(h, s, f".page-menu[aria-label='Actions for page {name}'] button", item)


def pages(s):
    return s.run(f"return {STORE}.site.pages.map(p => [p.name, p.fileName, p.route || null]);")


def no_failure(s, seen):
    text = footer(s) or ""
    seen.append(text)
    assert "fail" not in text.lower() and "did not send" not in text, seen


def settle_saved(s, seen):
    """Waits until the footer says the last write reached the disk, checking it never reports a failure."""
    deadline = time.time() + 60
    while time.time() < deadline:
        no_failure(s, seen)
        if seen[-1] == "Autosaved to disk." and not s.run(f"return {STORE}.dirtyPages.length"):
            return
        time.sleep(0.2)
    raise AssertionError(f"the footer never settled on a save: {seen[-5:]}")


def add_page(h, s, seen):
    before = len(pages(s))
    click(h, s, "button.page-add")
    wait(s, f"return {STORE}.site.pages.length === arguments[0]", before + 1)
    no_failure(s, seen)


def rename_page(h, s, name, new_name, seen):
    page_menu(h, s, name, "Rename…")
    click(h, s, ".page-form input")
    press(h, "ctrl+a")
    type_text(h, new_name)
    press(h, "Return")
    wait(s, f"return {STORE}.site.pages.some(p => p.name === arguments[0])", new_name)
    no_failure(s, seen)


def route_page(h, s, name, route, seen):
    page_menu(h, s, name, "Route…")
    click(h, s, ".page-form input")
    press(h, "ctrl+a")
    type_text(h, route)
    press(h, "Return")
    wait(s, f"return {STORE}.site.pages.some(p => p.name === arguments[0] && p.route === arguments[1])", name, route)
    no_failure(s, seen)


def a_site_of_many_pages_is_all_there_after_closing_and_reopening(h):
    seen = []
    wm = h.start_window_manager()
    try:
        s, data = h.session()
        try:
            canvas_ready(s)
            settle_saved(s, seen)

            # The sequence that once left two pages with one file name, and every save of the site refused.
            add_page(h, s, seen)
            rename_page(h, s, "Page", "About us", seen)
            route_page(h, s, "About us", "/about-us/", seen)
            add_page(h, s, seen)
            settle_saved(s, seen)

            # Duplicate (the editor moves to the copy), reorder, and a page added only to be deleted.
            page_menu(h, s, "About us", "Duplicate")
            wait(s, f"return {STORE}.site.pages.some(p => p.name === 'About us copy')")
            route_page(h, s, "About us copy", "/team/", seen)
            page_menu(h, s, "About us copy", "Move up")
            wait(s, f"return {STORE}.site.pages[1].name === 'About us copy'")
            press(h, "Escape")
            add_page(h, s, seen)
            rename_page(h, s, "Page 2", "Scratch", seen)
            page_menu(h, s, "Scratch", "Delete")
            click_text(h, s, "[aria-label='Confirm page deletion'] button", "Delete it")
            wait(s, f"return !{STORE}.site.pages.some(p => p.name === 'Scratch')")
            add_page(h, s, seen)

            # An element on the home page and a design token.
            click(h, s, "button.page-switch", fx=0.3)
            wait(s, f"return {STORE}.activePageId === {STORE}.site.homePageId")
            click(h, s, "#rail-tab-elements")
            click(h, s, "button.palette-entry[aria-label='Add Text']")
            wait(s, f"return {STORE}.tree.elements.size > 1")
            click(h, s, "#rail-tab-theme")
            click_text(h, s, ".theme-panel button", "+ New token")
            click(h, s, "form[aria-label='New token'] input[placeholder='brand-primary']")
            type_text(h, "ink")
            click(h, s, "form[aria-label='New token'] input[placeholder='Brand primary']")
            type_text(h, "Ink")
            click_text(h, s, "form[aria-label='New token'] button", "Create token")
            wait(s, f"return {STORE}.site.tokens.some(t => t.id === 'ink')")
            settle_saved(s, seen)
            shot(h, "journey-pages-before-close")

            expected = pages(s)
            home_elements = s.run(f"return {STORE}.tree.elements.size")
            assert [p[0] for p in expected][1:] == ["About us copy", "About us", "Page", "Page 2"], expected
            assert [p[2] for p in expected][1:3] == ["/team/", "/about-us/"], expected
            files = [p[1] for p in expected]
            assert len(set(files)) == len(files), expected
        finally:
            s.close()

        # On disk: the site record the host stored holds every page, and each page has its file.
        project = os.path.join(data, "Tolvane", "projects", "default")
        with open(os.path.join(project, "site.json"), encoding="utf-8") as f:
            stored = json.load(f)
        assert [[p["name"], p["fileName"], p.get("route")] for p in stored["pages"]] == expected, stored["pages"]
        for p in stored["pages"]:
            assert os.path.exists(os.path.join(project, "pages", p["id"] + ".json")), p

        s, _ = h.session(data_home=data)
        try:
            canvas_ready(s)
            assert pages(s) == expected, (pages(s), expected)
            assert s.run(f"return {STORE}.site.tokens.map(t => t.id)") == ["ink"]
            assert s.run(f"return {STORE}.tree.elements.size") == home_elements
            assert not s.run("return document.querySelector('.load-banner') !== null"), "the load reported problems"
            settle_saved(s, seen)
            shot(h, "journey-pages-after-reopen")
        finally:
            s.close()
    finally:
        h.stop_process(wm)


JOURNEYS = [a_site_of_many_pages_is_all_there_after_closing_and_reopening]
