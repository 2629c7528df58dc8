// work.js - long work on the router (provider sign-ins, imports), one at a
// time, in a panel that shows its step and the time it has taken. The
// router answers one call at a time, so while it runs every other part of
// the page that would call the router waits visibly: inert, with the
// panel saying why, and the status polling paused until it ends.
import { $, h, clear, focusKeyOf, focusByKey, formatSeconds, toast, showFailure } from './dom.js';

// The parts of the page whose controls call the router.
const WAITING_PARTS = ['#group-nav', '#status-panel', '#group-view'];

export class LongWork {
  constructor(app, panel) {
    this.app = app;
    this.panel = panel;
    this.running = false;
  }

  // Runs job(progress) with the panel shown; progress.step(text) names the
  // step now under way. hint says how long the step may take. Resolves or
  // rejects as the job does.
  async run({ title, hint = '' }, job) {
    if (this.running) throw new Error('Another task is still running.');
    this.running = true;
    const focusKey = focusKeyOf(document.activeElement);
    const started = performance.now();
    const stepText = h('span', { class: 'work-step', id: 'work-step' });
    // The panel is a live region for its steps; the seconds are left out of
    // it, or a screen reader would read every tick.
    const timeText = h('span', { class: 'work-time', id: 'work-time', 'aria-hidden': 'true' }, '0 s');
    const tick = () => { timeText.textContent = formatSeconds((performance.now() - started) / 1000); };
    clear(this.panel,
      h('h2', { class: 'visually-hidden' }, title),
      h('p', {}, h('span', { class: 'spinner', 'aria-hidden': 'true' }), stepText, ' ', timeText,
        hint ? h('span', { class: 'muted' }, ` — ${hint}`) : null),
      h('p', { class: 'muted small', id: 'work-reason' },
        'Other actions wait until this is done: the router does one thing at a time.'));
    this.panel.hidden = false;
    this.app.statusPanel.pause();
    for (const selector of WAITING_PARTS) {
      const part = $(selector);
      part.inert = true;
      part.setAttribute('aria-busy', 'true');
    }
    const timer = setInterval(tick, 1000);
    const progress = {
      step: (text) => {
        stepText.textContent = text;
      },
    };
    progress.step(title);
    try {
      return await job(progress);
    } finally {
      clearInterval(timer);
      for (const selector of WAITING_PARTS) {
        const part = $(selector);
        part.inert = false;
        part.removeAttribute('aria-busy');
      }
      this.panel.hidden = true;
      clear(this.panel);
      this.running = false;
      this.app.statusPanel.resume();
      focusByKey(focusKey, $('#group-title'));
    }
  }
}

// One call as long work, after which the groups, the group shown and the
// tunnel's state are read again, whether the call worked or not: a failed
// fill or import may still have changed what the router holds. done is
// the note shown when it worked; a failure is shown, not thrown.
export async function workThenReload(app, { title, hint, done }, call) {
  try {
    const answer = await app.work.run({ title, hint }, async (progress) => {
      try {
        return await call(progress);
      } finally {
        progress.step('Reading what the router holds now…');
        await app.refreshAll().catch(() => {});
      }
    });
    if (done) toast(typeof done === 'function' ? done(answer) : done);
    return answer;
  } catch (failure) {
    showFailure(failure);
    return null;
  }
}
