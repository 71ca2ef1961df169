// Singly linked list nodes, as embedded in kernel and driver records.
#pragma once

struct _snode {
    struct _snode *next;
};
typedef struct _snode sys_snode_t;

struct _dnode {
    struct _dnode *next;
    struct _dnode *prev;
};
typedef struct _dnode sys_dnode_t;
