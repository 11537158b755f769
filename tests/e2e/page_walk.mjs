// A walk over every page of the side bar and every dialog the buttons of a
// page open, for the tests that look at all of the interface at once.

// Counts the requests the page has under way, so that a click is followed
// until what it asked of the server has come back and been drawn. For
// openBrowser's initScript.
export const BUSY_COUNT = `(() => {
  window.__qmkBusy = 0;
  const done = () => { window.__qmkBusy--; };
  const fetchOf = window.fetch;
  window.fetch = function (...a) { window.__qmkBusy++; return fetchOf.apply(this, a).finally(done); };
  const send = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.send = function (...a) { window.__qmkBusy++; this.addEventListener('loadend', done); return send.apply(this, a); };
})();`;

export async function settle(page) {
  await page.waitForFunction(() => window.__qmkBusy === 0);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

export const toastShown = (page) => page.evaluate(() => {
  const t = document.getElementById('toast');
  return t && t.classList.contains('show') ? t.textContent : '';
});
const hideToast = (page) => page.evaluate(() => { const t = document.getElementById('toast'); if (t) t.className = 'toast'; });

// Buttons whose click changes or leaves what the walk looks at.
const SKIPPED = /delete|remove|signout|logout|print|download|export|csv|restore|reset|clear|purge|backup|open(file|doc)|view(file|pdf)|scan/i;

// Runs in the page: one selector per distinct button under #content, by its
// action, so that a table's rows give one each.
function contentButtons(skipped) {
  const re = new RegExp(skipped.source, skipped.flags);
  const seen = new Set();
  const out = [];
  document.querySelectorAll('#content button, #content [role="tab"]').forEach((b, i) => {
    if (b.disabled || !b.getClientRects().length) return;
    const act = [...b.attributes].filter((a) => a.name.startsWith('data-') && a.name !== 'data-id').map((a) => a.name + '=' + a.value).join(' ');
    const key = act || b.className + ':' + b.textContent.trim();
    if (re.test(act) || re.test(b.className) || seen.has(key)) return;
    seen.add(key);
    b.setAttribute('data-walk', String(i));
    out.push({ sel: `[data-walk="${i}"]`, key });
  });
  return out;
}

// Opens each side-bar page, then clicks each of its buttons on a fresh
// drawing of it. Calls, each awaited: onPage(key) once the page is drawn,
// onClick(where) after a click, onDialog(where) when the click opened a
// dialog and, given `answer`, onAnswer(where) after a click on that dialog's
// own action as it opened. `opened` (where's already walked) is passed
// between walks, so a later role skips what an earlier one opened. Resolves
// to the number of dialogs opened.
export async function walkPages(page, { opened = new Set(), onPage, onClick, onDialog, onAnswer, answer = false }) {
  let dialogs = 0;
  const pages = await page.$$eval('#sideNav [data-go]', (n) => n.map((x) => x.dataset.go));
  for (const key of pages) {
    const draw = async () => {
      await page.evaluate((k) => { while (document.querySelector('.modal-layer')) closeModal(); go(k); }, key);
      await page.waitForFunction((k) => state.page === k, key);
      await settle(page);
    };
    await draw();
    if (onPage) await onPage(key);
    for (const { key: act } of await page.evaluate(`(${contentButtons})(${SKIPPED})`)) {
      const where = `${key} / ${act}`;
      if (opened.has(where)) continue;
      opened.add(where);
      await draw();
      const button = (await page.evaluate(`(${contentButtons})(${SKIPPED})`)).find((x) => x.key === act);
      if (!button) continue;
      await hideToast(page);
      await page.click(button.sel, { timeout: 5000 }).catch(() => {});
      await settle(page);
      if (onClick) await onClick(where);
      if (!await page.$('.modal-layer')) continue;
      dialogs++;
      if (onDialog) await onDialog(where);
      const primary = answer && await page.$('.modal-layer:last-of-type .actions .btn.primary');
      if (!primary) continue;
      await hideToast(page);
      await primary.click({ timeout: 5000 }).catch(() => {});
      await settle(page);
      if (onAnswer) await onAnswer(where);
    }
  }
  return dialogs;
}
