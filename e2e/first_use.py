"""What a new user meets on a first try, in the real window with the real pointer and keyboard: the Deploy panel of
a fresh project, the Library's contact form handler placed and bound from the binding panel, and a button's label
typed after its type was chosen further down the Properties panel. Screenshots go to $MARLIX_E2E_SHOTS when set."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "journeys"))
from canvas import STORE, canvas_ready, shot, wait, wait_in_frame  # noqa: E402
from journeys.forms import (bind_the_form_to_the_handler, choose_by_keyboard, click_text, make_it_submit,  # noqa: E402
                            open_tab, place_the_handler_from_the_library)
from journeys.user import click_at, on_screen, press, type_text  # noqa: E402

TESTS = []

UNREGISTERED = "no project with the identifier default is registered"


def test(fn):
    TESTS.append(fn)
    return fn


@test
def a_fresh_project_shows_an_empty_deploy_history(h):
    with h.windowed_session() as s:
        canvas_ready(s)
        open_tab(h, s, "deploy")
        history = "const h = document.querySelector('.deploy-section[aria-label=History]'); return h ? h.innerText : null"
        wait(s, "const t = (() => {" + history + "})(); return !!t && t.includes('No deploy has run yet.')",
             timeout=60)
        shot(h, "first-use-deploy-history")
        text = s.run(history)
        assert UNREGISTERED not in text and not s.run(
            "return !!document.querySelector('.deploy-section[aria-label=History] .deploy-error')"), text
        assert "No deploy target is saved yet." in s.run(
            "return document.getElementById('rail-panel-deploy').innerText"), "the targets were not listed"


# The owner's form: each field names the column of the handler's table it is stored in.
CONTACT_FIELDS = [
    {"name": "name", "type": "text", "label": "Your name", "required": True, "dbColumn": "name"},
    {"name": "email", "type": "email", "label": "Email address", "required": True, "dbColumn": "email"},
    {"name": "phone", "type": "text", "label": "Phone", "required": False, "dbColumn": "phone"},
    {"name": "message", "type": "textarea", "label": "Message", "required": True, "dbColumn": "message"},
]


def warnings_shown(s):
    return s.run("const l = document.querySelector('.warnings-list'); return l ? l.innerText : ''")


@test
def the_library_contact_handler_is_placed_without_a_pdo_warning_and_bound_from_the_binding_panel(h):
    with h.windowed_session() as s:
        canvas_ready(s)
        # The form the owner built, with its fields and their columns.
        form = s.run(f"const st = {STORE}; const id = st.insertElement(st.tree.root, 'form', 0);"
                     "const t = window.__marlixAutomation.store.getState().tree;"
                     "const elements = t.elements.set(id, {...t.elements.get(id), schema: arguments[0]});"
                     "st.commitTree({...t, elements}, 'declare the fields'); return id;", CONTACT_FIELDS)
        wait_in_frame(s, "const f = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                         "return !!f && f.querySelectorAll('input, textarea').length >= 4", form)

        # The handler dragged from the Library: the runtime that runs it has PDO, so no warning says otherwise.
        place_the_handler_from_the_library(h, s)
        handler = wait(s, f"return [...{STORE}.tree.elements.values()]"
                          ".find(e => e.snippetId === 'contact-form-handler')?.id || null")
        s.wait_for("return document.querySelector('.warnings-none, .warnings-list') !== null", timeout=60)
        shot(h, "first-use-handler-placed")
        assert "requires PDO" not in warnings_shown(s), warnings_shown(s)
        requires = s.run(f"return {STORE}.tree.elements.get(arguments[0]).requires", handler)
        assert {"role": "PDO", "reason": f"{handler} requires PDO.", "satisfied": True} in requires, requires

        # Bound through the Backend panel, then bound again from the binding's own panel.
        bind_the_form_to_the_handler(h, s, form)
        # The binding made a database operation, which offers its handlers.
        choose_by_keyboard(h, s, on_screen(h, s, "[data-testid=binding-case]"), "Database operation")
        pick = "[data-testid=binding-handler-pick]"
        wait(s, "return [...document.querySelectorAll(arguments[0] + ' option')]"
                ".some(o => o.value === 'contact-form-handler')", pick, timeout=30)
        label = s.run("return [...document.querySelectorAll(arguments[0] + ' option')]"
                      ".find(o => o.value === 'contact-form-handler').textContent", pick)
        choose_by_keyboard(h, s, on_screen(h, s, pick), label)
        click_text(h, s, "[data-testid=binding-handler] button", "Bind this handler")
        matched = ("return document.querySelector('[data-testid=binding-handler]').innerText"
                   ".includes('This binding matches the handler it names.')")
        try:
            wait(s, matched, timeout=20)
        finally:
            shot(h, "first-use-bound-from-binding-panel")
        refused = s.run("return [...document.querySelectorAll('[data-testid=binding-handler] [role=alert] li')]"
                        ".map(l => l.textContent)")
        assert refused == [], refused
        bindings = s.run(f"return {STORE}.tree.elements.get(arguments[0]).bindings", form)
        assert [b["action"] for b in bindings] == ["contact-form-handler"], bindings


@test
def a_button_label_typed_after_choosing_its_type_takes(h):
    with h.windowed_session() as s:
        canvas_ready(s)
        ids = s.run(f"const st = {STORE}; const form = st.insertElement(st.tree.root, 'form', 0);"
                    "return {form, button: st.insertElement(form, 'button', 0)};")
        button = ids["button"]
        make_it_submit(h, s, button)

        # Back up to the label: brought into view, it shows below the rail's tab strip, not beneath it.
        field = "[data-testid=props-button-label]"
        point = on_screen(h, s, field)
        under = s.run("const f = document.querySelector(arguments[0]); const r = f.getBoundingClientRect();"
                      "const e = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
                      "return e === f ? null : (e ? e.outerHTML.slice(0, 120) : 'nothing');", field)
        assert under is None, f"the label field is covered by {under}"
        click_at(h, point)
        press(h, "ctrl+a")
        type_text(h, "Send message")
        wait(s, "const f = document.querySelector(arguments[0]);"
                "return f === document.activeElement && f.value === 'Send message'", field, timeout=30)
        press(h, "Tab")
        wait(s, f"return {STORE}.tree.elements.get(arguments[0]).props.label === 'Send message'", button,
             timeout=30)
        wait_in_frame(s, "const e = document.querySelector('[data-el-id=\"' + arguments[0] + '\"]');"
                         "return !!e && e.textContent.trim() === 'Send message'", button)
        shot(h, "first-use-button-label")
