// dom.js - building the page from data: every text goes in through
// textContent or an attribute, never as markup; plus the shared widgets
// (the message lane, failures, dialogs) and number formats.
import { explain } from './messages.js';

// h('button', {class: 'primary', onclick: fn}, 'Save') -> <button>.
// Strings and numbers among the children become text nodes.
export function h(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (name.startsWith('on') && typeof value === 'function') {
      element.addEventListener(name.slice(2), value);
    } else if (name === 'class') {
      element.className = value;
    } else if (name === 'dataset') {
      Object.assign(element.dataset, value);
    } else if (name === 'value' || name === 'checked' || name === 'disabled') {
      element[name] = value;
    } else {
      element.setAttribute(name, value === true ? '' : String(value));
    }
  }
  append(element, children);
  return element;
}

function append(element, children) {
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    element.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

export function clear(element, ...children) {
  element.replaceChildren();
  append(element, children);
  return element;
}

export function $(selector, root = document) {
  return root.querySelector(selector);
}

// An address, end point or list of them that may wrap after its dots,
// colons, commas and brackets, and nowhere else: one text node a piece.
export function breakable(text) {
  const span = h('span', { class: 'breakable' });
  const pieces = String(text).split(/(?<=[.:,\]/])/);
  pieces.forEach((piece, index) => {
    span.append(document.createTextNode(piece));
    if (index < pieces.length - 1) span.append(document.createElement('wbr'));
  });
  return span;
}

// The topmost open dialog, where a message about its work belongs: the
// lane under the top bar lies behind a modal dialog.
function topDialog() {
  const open = [...document.querySelectorAll('dialog.dialog[open]')];
  return open[open.length - 1] || null;
}

// A failure as the user reads it: what happened and what to do, the
// router's own words when it gave a cause, and the numbers behind a
// "Details" toggle.
export function failureView(failure) {
  const { sentence, detail, technical } = explain(failure);
  return h('div', { class: 'failure' },
    h('p', { class: 'failure-sentence' }, sentence),
    detail ? h('p', { class: 'failure-detail' }, detail) : null,
    technical ? h('details', {}, h('summary', {}, 'Details'), h('p', { class: 'failure-technical' }, technical)) : null);
}

// Shows a short message: in the open dialog when there is one, else in
// the lane under the top bar. Errors stay until closed or replaced, notes
// fade by themselves.
export function toast(message, kind = 'note') {
  const dialog = topDialog();
  if (dialog) {
    const area = dialog.querySelector('.dialog-message');
    clear(area, kind === 'error' ? message : h('p', {}, message));
    return;
  }
  const lane = $('#toasts');
  const item = h('div', { class: `toast ${kind}`, role: kind === 'error' ? 'alert' : 'status' },
    h('div', { class: 'toast-body' }, message),
    h('button', { class: 'toast-close', type: 'button', 'aria-label': 'Dismiss the message',
      onclick: () => item.remove() }, '×'));
  lane.append(item);
  while (lane.children.length > 3) lane.firstElementChild.remove();
  if (kind !== 'error') setTimeout(() => item.remove(), 5000);
}

export function clearToasts() {
  $('#toasts').replaceChildren();
}

export function showFailure(failure) {
  if (failure && failure.sessionEnded) return;
  toast(failureView(failure), 'error');
}

// A focus key names a control so that focus can find it again after its
// part of the page was drawn anew.
export function focusKeyOf(element) {
  const keyed = element && element.closest ? element.closest('[data-focus-key]') : null;
  return keyed ? keyed.dataset.focusKey : '';
}

export function focusByKey(key, fallback = null) {
  const target = key ? document.querySelector(`[data-focus-key="${CSS.escape(key)}"]`) : null;
  const chosen = target && !target.disabled ? target : fallback;
  if (chosen) chosen.focus();
}

// A modal dialog with a title, a body and buttons; resolves with the
// value of the button pressed (null when dismissed). Enter in a field
// presses the button marked submit; Escape, the close button and an ended
// session dismiss it; focus goes into it and back to where it came from.
// A dialog whose body holds forms of its own is made with form: false.
export function openDialog({ title, body, buttons, wide = false, onOpen, formId, form = true }) {
  const opener = document.activeElement;
  const openerKey = focusKeyOf(opener);
  return new Promise((resolve) => {
    const titleId = `dialog-title-${Math.random().toString(36).slice(2, 10)}`;
    const dialog = h('dialog', { class: wide ? 'dialog wide' : 'dialog', 'aria-labelledby': titleId });
    const message = h('div', { class: 'dialog-message', 'aria-live': 'polite' });
    let done = false;
    const finish = (value) => {
      if (done) return;
      done = true;
      dialog.close();
      dialog.remove();
      if (opener && opener.isConnected) opener.focus();
      else focusByKey(openerKey);
      resolve(value);
    };
    const press = async (button, pressed) => {
      if (!button.run) return finish(button.value ?? null);
      pressed.disabled = true;
      clear(message);
      try {
        const value = await button.run();
        if (value !== false) finish(value ?? button.value ?? true);
      } catch (failure) {
        if (!failure || !failure.sessionEnded) clear(message, failureView(failure));
      } finally {
        pressed.disabled = false;
      }
    };
    const submitButton = buttons.find((button) => button.submit);
    const footer = h('footer', { class: 'dialog-buttons' }, buttons.map((button) => {
      const element = h('button', {
        type: button.submit ? 'submit' : 'button',
        class: button.kind || 'secondary',
        dataset: { action: button.action || '' },
        onclick: button.submit ? null : (event) => press(button, event.currentTarget),
      }, button.label);
      button.element = element;
      return element;
    }));
    const frame = form ? h('form', {
      id: formId,
      novalidate: true,
      onsubmit: (event) => {
        event.preventDefault();
        if (submitButton && !submitButton.element.disabled) press(submitButton, submitButton.element);
      },
    }) : h('div', {});
    frame.append(h('div', { class: 'dialog-body' }, body), message, footer);
    dialog.append(
      h('header', { class: 'dialog-title' }, h('h2', { id: titleId }, title),
        h('button', { type: 'button', class: 'icon-button', 'aria-label': 'Close', onclick: () => finish(null) }, '×')),
      frame);
    dialog.addEventListener('cancel', (event) => {
      event.preventDefault();
      finish(null);
    });
    dialog.addEventListener('wg-dismiss', () => finish(null));
    document.body.append(dialog);
    dialog.showModal();
    if (onOpen) onOpen(dialog);
    else {
      const first = dialog.querySelector('.dialog-body input, .dialog-body select, .dialog-body textarea')
        || (submitButton && submitButton.element) || footer.querySelector('button');
      if (first) first.focus();
    }
  });
}

// Closes every open dialog, as if dismissed (an ended session).
export function closeDialogs() {
  for (const dialog of document.querySelectorAll('dialog.dialog[open]')) {
    dialog.dispatchEvent(new Event('wg-dismiss'));
  }
}

// Asks before a step that loses something; message says what is lost.
// Focus starts on Cancel, so that Enter alone loses nothing.
export function confirmAction(title, message, confirmLabel, danger = true) {
  return openDialog({
    title,
    body: typeof message === 'string' ? h('p', {}, message) : message,
    buttons: [
      { label: 'Cancel', value: false, action: 'cancel' },
      { label: confirmLabel, value: true, kind: danger ? 'danger' : 'primary', action: 'confirm', submit: true },
    ],
    onOpen: (dialog) => dialog.querySelector('[data-action="cancel"]').focus(),
  });
}

export function formatBytes(bytes) {
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
  let value = Number(bytes) || 0;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(unit === 0 ? 0 : 1)} ${units[unit]}`;
}

export function formatRate(bytesPerSecond) {
  return `${formatBytes(bytesPerSecond)}/s`;
}

// "12 s", "4 min", "2 h 5 min" for a span of seconds.
export function formatSeconds(seconds) {
  const whole = Math.max(0, Math.round(seconds));
  if (whole < 120) return `${whole} s`;
  if (whole < 3600) return `${Math.round(whole / 60)} min`;
  const minutes = Math.round((whole % 3600) / 60);
  return `${Math.floor(whole / 3600)} h${minutes ? ` ${minutes} min` : ''}`;
}

export function plural(count, one, many = `${one}s`) {
  return `${count} ${count === 1 ? one : many}`;
}
