// The timing of one page's drawing in chromium, shared by the page
// benchmarks: the median of several runs of the drawing function alone (the
// markup built from the state), printed beside the browser's parse and
// layout of that markup. setup and draw are sources run in the page.
export async function measure(page, label, setup, draw, limit) {
  const r = await page.evaluate(([setupSrc, drawSrc]) => {
    (0, eval)(setupSrc);
    const content = document.getElementById('content');
    const fn = (0, eval)(drawSrc);
    const markup = [], layout = [];
    let size = 0;
    for (let i = 0; i < 5; i++) {
      const t0 = performance.now();
      const html = fn();
      const t1 = performance.now();
      content.innerHTML = html;
      void content.scrollHeight;
      const t2 = performance.now();
      markup.push(t1 - t0);
      layout.push(t2 - t1);
      size = html.length;
    }
    const median = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
    return { markup: median(markup), layout: median(layout), size, rows: content.querySelectorAll('tbody tr').length };
  }, [setup, draw]);
  console.log(`${label.padEnd(34)} markup ${r.markup.toFixed(1).padStart(7)} ms (limit ${limit} ms)   ` +
    `parse + layout ${r.layout.toFixed(1).padStart(8)} ms   ${r.rows} rows, ${(r.size / 1e6).toFixed(1)} MB`);
}

