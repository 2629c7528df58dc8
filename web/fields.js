// fields.js - labelled form fields that check themselves against the rule
// table (checks.js) and say what is wrong next to the field, only once the
// user has typed into it and left it, or tried to send the form.
import { h } from './dom.js';
import { problemOf } from './checks.js';

function newId(prefix) {
  return `${prefix}-${Math.random().toString(36).slice(2, 10)}`;
}

// A labelled field. options: required, hint, class, and check - the kind
// of rule (a key of RULES) with checkOptions, an object or a function
// answering one (for a rule that depends on another field; it may also
// answer required).
export function field(label, input, options = {}) {
  if (!input.id) input.id = newId('field');
  const hint = options.hint ? h('small', { class: 'hint', id: newId('hint') }, options.hint) : null;
  const problem = h('small', { class: 'problem', id: newId('problem') });
  input.setAttribute('aria-describedby', [hint && hint.id, problem.id].filter(Boolean).join(' '));
  if (options.required) input.setAttribute('aria-required', 'true');
  watch(input, problem, options);
  return h('div', { class: `field ${options.class || ''}` },
    h('label', { for: input.id }, label, options.required ? h('span', { class: 'required', 'aria-hidden': 'true' }, ' *') : null),
    input, hint, problem);
}

function watch(input, problem, { check = 'required_text', checkOptions = {}, required = false }) {
  const optionsNow = () => (typeof checkOptions === 'function' ? checkOptions() : checkOptions);
  let touched = false;
  input.problemNow = () => problemOf(check, input.value, { required, ...optionsNow() });
  input.showProblem = () => {
    touched = true;
    const text = input.problemNow();
    problem.textContent = text;
    input.setAttribute('aria-invalid', text ? 'true' : 'false');
    return text;
  };
  input.recheck = () => {
    if (touched) input.showProblem();
  };
  let typed = false;
  // After its text was sent and cleared, a field starts untouched again.
  input.resetCheck = () => {
    touched = false;
    typed = false;
    problem.textContent = '';
    input.removeAttribute('aria-invalid');
  };
  input.addEventListener('input', () => {
    typed = true;
    input.recheck();
  });
  input.addEventListener('change', () => {
    typed = true;
  });
  input.addEventListener('blur', () => {
    if (typed) input.showProblem();
  });
}

// Shows the problems of all the fields and answers the first field that
// has one (focused), or null when all can be sent.
export function firstProblem(inputs) {
  let first = null;
  for (const input of inputs) {
    if (!input.showProblem || input.closest('[hidden]')) continue;
    if (input.showProblem() && !first) first = input;
  }
  if (first) first.focus();
  return first;
}

export function checkbox(label, checked, attributes = {}) {
  const input = h('input', { type: 'checkbox', checked, ...attributes });
  return { input, element: h('label', { class: 'check' }, input, h('span', {}, label)) };
}

// A text field for whole numbers: the router's ranges are checked by the
// rule, so the text is kept as typed rather than the browser's reading.
export function numberInput(attributes = {}) {
  return h('input', { type: 'text', inputmode: 'numeric', autocomplete: 'off', spellcheck: 'false', ...attributes });
}
