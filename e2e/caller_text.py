"""End-to-end: an error quotes at most a short excerpt of the caller's text and gives its size, whatever command,
facility or argument the text came through."""
import json

from app import booted, facility, invoke

TESTS = []

# The longest answer a refusal of a caller's text may take: a sentence with a 64-byte excerpt in it.
MOST = 600


def test(fn):
    TESTS.append(fn)
    return fn


@test
def errors_quote_a_short_excerpt_of_a_long_caller_text_and_its_size(h):
    s, _ = h.session()
    try:
        booted(s)
        mib = "a" * (1024 * 1024)
        rows = [
            ("load_page", {"id": "default", "pageId": mib}),
            ("list_versions", {"id": "default", "pageId": mib}),
            ("load_version", {"id": "default", "pageId": "home", "hash": mib}),
            ("load_snippet", {"id": mib}),
            ("icon_svg", {"name": mib, "variant": "outline"}),
            ("icon_svg", {"name": "home", "variant": mib}),
            ("asset_list", {"projectId": mib, "kind": "images"}),
            ("asset_list", {"projectId": "default", "kind": mib}),
            ("asset_read", {"projectId": "default", "path": mib}),
            ("chat_list", {"id": mib}),
            ("chat_load", {"id": "default", "conversationId": mib}),
            ("deploy_targets_list", {"projectId": mib}),
            ("deploy_test_connection", {"projectId": "default", "targetId": mib}),
            ("llm_list_models", {"kind": "openai_compatible", "baseUrl": mib}),
            ("llm_save_key", {"providerId": mib, "key": ""}),
            (mib, {}),
        ]
        for name, args in rows:
            r = invoke(s, name, args)
            assert "err" in r, (name[:20], r if len(json.dumps(r)) < 400 else str(r)[:400])
            assert len(r["err"]) <= MOST, (name[:20], len(r["err"]), r["err"][:200])
        r = facility(s, mib, {})
        assert "err" in r and len(r["err"]) <= MOST, (len(r.get("err", "")), str(r)[:200])
        assert "(1048576 bytes)" in r["err"], r["err"]
        # A 50 MiB page id: the whole sentence stays short and names the size.
        r = s.run_async("const id = 'b'.repeat(50 * 1024 * 1024);"
                        "window.__MARLIX_SHELL__.invoke('load_page', {id: 'default', pageId: id})"
                        ".then(v => done({ok: String(v).length}), e => done({err: String(e)}));", timeout=300)
        assert "err" in r and len(r["err"]) <= MOST, (len(r.get("err", "")), str(r)[:200])
        # The id reaches the file system as part of a path: the path is quoted as an excerpt with its size.
        assert "bytes)" in r["err"] and "bbbbbbbbbb" * 10 not in r["err"], r["err"]
    finally:
        s.close()
