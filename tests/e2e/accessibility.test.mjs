// What a screen reader and a weak eye need of every page and of the dialogs
// its buttons open: each dialog named by its heading, each field and
// button named, and text standing out from its background (4.5:1, 3:1 for
// large text), checked in the browser on the drawn page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, seededServer, enterSignedIn } from './helpers.mjs';
import { seedEveryRegister, withDocument } from './registers_seed.mjs';
import { BUSY_COUNT, walkPages } from './page_walk.mjs';

// Runs in the page: the problems of what lies under `root`.
function findProblems(root) {
  const problems = [];
  const rgba = (text) => {
    const m = /rgba?\(([^)]+)\)/.exec(text);
    if (!m) return null;
    const p = m[1].split(',').map((x) => parseFloat(x));
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  };
  const lum = (c) => {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
  };
  const over = (top, under) => ({
    r: top.r * top.a + under.r * (1 - top.a), g: top.g * top.a + under.g * (1 - top.a),
    b: top.b * top.a + under.b * (1 - top.a), a: 1
  });
  // The solid colour behind an element, or null where a picture or a
  // see-through layer makes it unknown.
  const backdrop = (el) => {
    const layers = [];
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.backgroundImage !== 'none' || parseFloat(s.opacity) < 1) return null;
      const c = rgba(s.backgroundColor);
      if (c && c.a > 0) {
        layers.push(c);
        if (c.a === 1) break;
      }
    }
    let out = { r: 255, g: 255, b: 255, a: 1 };
    for (let i = layers.length - 1; i >= 0; i--) out = over(layers[i], out);
    return out;
  };
  const visible = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const nameOf = (el) => {
    if (el.getAttribute('aria-label')) return el.getAttribute('aria-label');
    const by = el.getAttribute('aria-labelledby');
    if (by) return by.split(/\s+/).map((id) => (document.getElementById(id) || {}).textContent || '').join(' ').trim();
    if (el.id) {
      const l = document.querySelector(`label[for="${CSS.escape(el.id)}"]`);
      if (l && l.textContent.trim()) return l.textContent.trim();
    }
    const wrap = el.closest('label');
    if (wrap && wrap.textContent.trim()) return wrap.textContent.trim();
    if (el.tagName === 'BUTTON') return el.textContent.trim() || el.getAttribute('title') || '';
    return el.getAttribute('title') || el.getAttribute('placeholder') || '';
  };

  for (const d of root.querySelectorAll('[role="dialog"]')) {
    const id = d.getAttribute('aria-labelledby');
    const heading = id && document.getElementById(id);
    if (!heading || !heading.textContent.trim()) problems.push('dialog without a name');
  }
  for (const el of root.querySelectorAll('input:not([type=hidden]), select, textarea, button')) {
    if (!visible(el) && el.type !== 'file') continue;
    if (!nameOf(el)) problems.push(`${el.tagName.toLowerCase()}#${el.id || '?'} without a name`);
  }
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const seen = new Set();
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!el || seen.has(el) || !/\S/.test(n.nodeValue) || !visible(el)) continue;
    seen.add(el);
    if (el.closest('[disabled], option, script, style, [aria-hidden="true"]')) continue;
    const s = getComputedStyle(el);
    const fg = rgba(s.color);
    const bg = backdrop(el);
    if (!fg || !bg) continue;
    const shown = over(fg, bg);
    const a = lum(shown), b = lum(bg);
    const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    const size = parseFloat(s.fontSize), bold = parseInt(s.fontWeight, 10) >= 700;
    const need = size >= 24 || (bold && size >= 18.66) ? 3 : 4.5;
    if (ratio < need) {
      problems.push(`"${n.nodeValue.trim().slice(0, 40)}" (${el.className || el.tagName}) ${ratio.toFixed(2)}:1`);
    }
  }
  return [...new Set(problems)];
}

test('every page and every dialog its buttons open: dialogs and fields named, text legible', async (t) => {
  const server = await seededServer({ seed: seedEveryRegister, seedKey: 'every register', enterprise: withDocument });
  t.after(() => server.stop());
  const b = await openBrowser({ initScript: BUSY_COUNT });
  t.after(() => b.close());
  const { page } = b;
  page.on('dialog', (d) => d.dismiss());
  b.context.on('page', (p) => { if (p !== page) p.close().catch(() => {}); });
  await enterSignedIn(page, server);
  const found = [];
  const check = async (where, root) => {
    for (const p of await page.evaluate(`(${findProblems})(${root})`)) found.push(`${where}: ${p}`);
  };
  const dialogs = await walkPages(page, {
    onPage: (key) => check(key, 'document.body'),
    onDialog: (where) => check(where, "document.querySelector('.modal-layer:last-of-type')")
  });
  // The bell says how many alerts it shows.
  const bell = await page.$eval('#topbar .bell', (x) => [x.getAttribute('aria-label'), x.querySelector('.bell-count').textContent]);
  assert.match(bell[0], new RegExp(`^Issue Centre: ${bell[1]} alerts?$`));
  assert.deepEqual([...new Set(found)], []);
  assert.ok(dialogs >= 50, `only ${dialogs} dialogs checked`);
});
